#!/usr/bin/env bash
# Builds the Windows program on Debian: installs what is missing and
# cross-builds the libraries (scripts/windows/deps.sh), then builds
# build-win/kivo-regnskab.exe with the same CMake project as Linux
# (cmake/windows-toolchain.cmake) and the setup program
# "build-win/Kivo Regnskab Setup.exe" with NSIS. With "tests" it builds the
# unit tests and the tests' helper program as well.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
tests=OFF
[ "${1:-}" = tests ] && tests=ON

scripts/windows/deps.sh

mkdir -p build-win
exec 9>build-win/.lock
flock 9
cmake -S . -B build-win --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/windows-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_TESTS=$tests >/dev/null
targets=(--target kivo-regnskab)
[ $tests = ON ] && targets+=(--target host_tests --target kivo-test-helper)
cmake --build build-win -j"$(nproc)" "${targets[@]}"

# The setup: the program, a Start-menu entry and an uninstaller, for the
# user alone (no administrator rights).
makensis -V2 -INPUTCHARSET UTF8 -DKIVO_VERSION="$(sed -n 's/.*kVersion = "\(.*\)";/\1/p' host/util/process_values.h)" \
  -DKIVO_BUILD="$ROOT/build-win" packaging/windows/setup.nsi >&2
stat -c "%s bytes  %n" build-win/kivo-regnskab.exe "build-win/Kivo Regnskab Setup.exe"
