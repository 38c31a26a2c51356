#!/usr/bin/env bash
# Builds the renderer program and runs it under the test harness, full
# screen in the harness's display, until it ends. Arguments go to the
# program (for example /TESTINGMODE=3,2,2 or /w). Runs inside the root.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$TW_REPO/scripts/build.sh" renderer
exe="$TW_BUILD/app/renderer/Tickwell 3D Screensaver.exe"
[ -f "$exe" ] || tw_die "the renderer program was not built"
# Screenshots of the testing mode land in this folder.
mkdir -p "$TW_BUILD/run"
cd "$TW_BUILD/run"
export WINEDEBUG=${WINEDEBUG:--all}
exec "$TW_REPO/scripts/harness.sh" /usr/lib/wine/wine64 "$exe" "$@"
