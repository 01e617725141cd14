#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and the tests (ctest's
# emulator, test discovery): Wine's own debug chatter off, no display, and a
# time limit so that a program that hangs under Wine cannot hold the run.
# KIVO_WINE_LIMIT sets the limit in seconds (default 600).
#
# Its output goes through a file: a program that the Windows program starts
# under Wine keeps the Linux descriptors of its parent, and would otherwise
# hold the caller's pipe open (ctest waits for that pipe to end).
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout --kill-after=10 "${KIVO_WINE_LIMIT:-600}" wine "$@" </dev/null >"$out" 2>&1
rc=$?
cat "$out"
exit $rc
