#!/usr/bin/env bash
# The Windows lane of `make test`: builds the Windows program, its unit tests
# and its setup, and runs them under Wine, headless:
#   - the unit tests through ctest (Wine as the emulator),
#   - the API test files of tests/api against the Windows program,
#   - the Windows tests of tests/windows (files held by other programs,
#     Danish names, the setup installed, used and uninstalled).
# Wine runs in a prefix of its own, made afresh in build-win/wine, with its
# server started before and ended after (also on failure or interruption).
# Every Wine step has a time limit, so nothing under Wine can hold the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
lane_start=$SECONDS

scripts/windows/build.sh tests

export WINEPREFIX=$ROOT/build-win/wine
export WINEDEBUG=-all
# Console programs and servers need no display; without one, nothing can
# open a window and wait for a click.
unset DISPLAY WAYLAND_DISPLAY

stop_wine() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

# A fresh prefix: nothing left over from an earlier run (an installed setup,
# a stand-in browser) can change the outcome.
stop_wine
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The server first, then the prefix: Wine's service processes must not
# inherit this script's pipes, or a test runner waiting for their end
# never ends.
timeout 60 wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine wineboot --init </dev/null >/dev/null 2>&1
# Wine links the user's Documents, Desktop and other folders to the Linux
# home folder; the tests must never write there, so they become folders of
# the prefix.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm "$link"
    mkdir "$link"
  fi
done
echo "== Wine prefix ready ($((SECONDS - lane_start)) s into the Windows lane)"

echo "== host unit tests under Wine"
(cd build-win && timeout 900 ctest --output-on-failure --timeout 180)

# The program as the tests start it: tests change PATH, and Wine needs its
# absolute loader and prefix.
wrapper=$ROOT/build-win/kivo-regnskab-wine
cat >"$wrapper" <<EOF
#!/bin/sh
# Starts the Windows program under the Windows lane's Wine (scripts/windows/test.sh).
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
exec /usr/bin/wine '$ROOT/build-win/kivo-regnskab.exe' "\$@"
EOF
chmod +x "$wrapper"

export KIVO_BIN=$wrapper
export KIVO_WINE_PREFIX=$WINEPREFIX
export KIVO_TEST_HELPER=$ROOT/build-win/kivo-test-helper.exe
export KIVO_SETUP="$ROOT/build-win/Kivo Regnskab Setup.exe"
mapfile -t files < <(find tests/api tests/windows -name '*.test.js' | sort)
echo "== API and Windows tests under Wine"
timeout 1800 node --test --test-timeout=300000 "${files[@]}"

echo "== Windows lane done in $((SECONDS - lane_start)) s"
