#!/bin/sh
# Runs one Windows program under Wine with the test harness's settings
# (CTest's cross-compiling emulator). scripts/harness.sh prepares the display,
# the Wine prefix and the sound device and exports what is read here.
: "${WINEPREFIX:?run the tests through scripts/test.sh}"
: "${DISPLAY:?run the tests through scripts/test.sh}"
export WINEDEBUG="${WINEDEBUG:--all,err+all}"
exec /usr/lib/wine/wine64 "$@"
