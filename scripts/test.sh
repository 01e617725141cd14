#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the host's unit
# tests, the API and process tests against the real binary, the client model
# tests in Node, and the browser tests in Chromium; then the same host built
# for Windows, tested under Wine (scripts/windows/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh

echo "== host unit tests"
(cd build && ctest --output-on-failure)

run_node_tests() {
  local dir=$1
  shift
  mapfile -t files < <(find "$dir" -name '*.test.js' | sort)
  if [ ${#files[@]} -gt 0 ]; then
    echo "== $dir"
    node --test "$@" "${files[@]}"
  fi
}
export KIVO_BIN="$PWD/build/kivo-regnskab"
run_node_tests tests/model
run_node_tests tests/api
run_node_tests tests/browser --test-concurrency=2

# The host once more, built with AddressSanitizer and UBSan: its unit tests
# and the API tests against that binary. Any report fails the run, also one
# from a host process that a test killed before its report showed.
echo "== sanitizer build"
mkdir -p build-asan
(
  flock 9
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$(nproc)"
) 9>build-asan/.lock
san_logs=$(mktemp -d)
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:log_path=$san_logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$san_logs/ubsan"
(cd build-asan && ctest --output-on-failure)
export KIVO_BIN="$PWD/build-asan/kivo-regnskab"
run_node_tests tests/api
if compgen -G "$san_logs/*" >/dev/null; then
  cat "$san_logs"/* >&2
  echo "sanitizer report" >&2
  exit 1
fi
rm -rf "$san_logs"
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== fuzz"
scripts/fuzz.sh 20000

# The Windows program, cross-built and run under Wine: its unit tests, the
# API tests against it, and its setup.
echo "== Windows"
scripts/windows/test.sh
echo "== alle tests bestået"
