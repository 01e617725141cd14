#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the host's unit
# tests, the API and process tests against the real binary, the client model
# tests in Node, and the browser tests in Chromium.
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

echo "== fuzz"
scripts/fuzz.sh 20000
echo "== alle tests bestået"
