#!/usr/bin/env bash
# Builds the programs and runs the screensaver. Runs inside the root.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$TW_REPO/scripts/build.sh"
exe="$TW_BUILD/app/renderer/Tickwell 3D Screensaver.exe"
if [ ! -f "$exe" ]; then
    tw_log "built the engine libraries and tests; the screensaver program itself is not part of this build yet"
    exit 0
fi
exec "$TW_REPO/scripts/harness.sh" /usr/lib/wine/wine64 "$exe" "$@"
