#!/usr/bin/env bash
# Builds every libFuzzer harness of tests/fuzz (each <name>_fuzz.cpp, linked
# against the instrumented core, clang 16 with AddressSanitizer and UBSan)
# into build-fuzz/, and runs each for a bounded number of runs over its seed
# corpus tests/fuzz/corpus/<name>/. New inputs go to a temporary folder, not
# into the repository. A crash, a sanitizer report or an abort fails.
# Usage: scripts/fuzz.sh [runs per harness, default 20000]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20000}
mkdir -p build-fuzz
exec 8>build-fuzz/.lock
flock 8
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 -DKIVO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for harness in build-fuzz/*_fuzz; do
  name=$(basename "$harness" _fuzz)
  seeds=tests/fuzz/corpus/$name
  mkdir -p "$work/$name"
  echo "== fuzz $name ($runs runs)"
  "$harness" -runs="$runs" -max_total_time=60 -max_len=4096 -artifact_prefix="$work/" \
    "$work/$name" $( [ -d "$seeds" ] && echo "$seeds" ) 2>"$work/$name.log" || {
    tail -40 "$work/$name.log"
    echo "fuzz $name failed" >&2
    exit 1
  }
  tail -1 "$work/$name.log"
done
