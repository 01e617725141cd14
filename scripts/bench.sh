#!/usr/bin/env bash
# Runs every benchmark. Each prints its figures and a ratio against a
# baseline measured in the same run; none of them fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh >/dev/null
export KIVO_BIN="$PWD/build/kivo-regnskab"
for b in bench/*.js; do
  [ "$b" = bench/lib.js ] && continue  # what the benchmarks share
  echo "== $b"
  node "$b"
done
