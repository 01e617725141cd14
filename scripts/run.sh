#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kivo Regnskab on the default
# data folder. Extra arguments go to the program (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh kivo-regnskab >&2
exec build/kivo-regnskab "$@"
