#!/usr/bin/env bash
# Configures and builds the host (with its unit tests) into build/, or only
# the targets given (scripts/build.sh kivo-regnskab). Builds started at the
# same time wait for each other.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
exec 9>build/.lock
flock 9
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
