#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and the tests (ctest's
# emulator, test discovery): Wine's own debug chatter off, no display, and a
# time limit so that a program that hangs under Wine cannot hold the run.
# KIVO_WINE_LIMIT sets the limit in seconds (default 600).
export WINEDEBUG=${WINEDEBUG:--all}
unset DISPLAY WAYLAND_DISPLAY
exec timeout --kill-after=10 "${KIVO_WINE_LIMIT:-600}" wine "$@"
