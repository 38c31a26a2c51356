#!/usr/bin/env bash
# Builds the renderer program and runs it under the test harness, full
# screen, until it ends. Arguments go to the program (for example
# /TESTINGMODE=3,2,2 or /w; a wallpaper run starts the stand-in desktop
# shell first, see scripts/run-program.sh). It shows on the user's own X
# display when ./tickwell was started with a reachable DISPLAY, else in the
# harness's virtual display, whose picture is kept in build/run/latest.png.
# Ctrl-C asks the program to end as the user would (a key press), then takes
# Wine down (closing a settings program still open). Runs inside the root.
# A test of the run gives it a folder of its own (TW_RUN_DIR, for build/run)
# and TW_RUN_NO_BUILD: the other tests use the build tree meanwhile, and a
# build there would change it under them (a configure rewrites its files; a
# source edited since their build would be built anew).
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# The screensaver file too: the renderer's S key and tray item "Settings..."
# start it from beside the renderer.
[ -n "${TW_RUN_NO_BUILD:-}" ] ||
    "$TW_REPO/scripts/build.sh" renderer ScreensaverFile QuitRequest StandInShell ProgramEnd
exe="$TW_BUILD/bin/Tickwell 3D Screensaver.exe"
[ -f "$exe" ] || tw_die "the renderer program was not built"
# Screenshots of the testing mode land in this folder.
run_dir=${TW_RUN_DIR:-$TW_BUILD/run}
mkdir -p "$run_dir"
cd "$run_dir"
export TW_RUN_WINEDEBUG=${WINEDEBUG:--all}

if [ -n "${TW_HOST_DISPLAY:-}" ] && XAUTHORITY=${TW_HOST_XAUTHORITY:-/nonexistent} \
    python3 "$TW_REPO/scripts/xdisplay.py" check "$TW_HOST_DISPLAY"; then
    export TW_DISPLAY="$TW_HOST_DISPLAY"
    [ -n "${TW_HOST_XAUTHORITY:-}" ] && export XAUTHORITY="$TW_HOST_XAUTHORITY"
    tw_log "showing on your display $TW_DISPLAY; Ctrl-C ends it"
else
    export TW_FBDIR="$run_dir/framebuffer"
    mkdir -p "$TW_FBDIR"
    tw_log "no reachable X display: running in a virtual display; build/run/latest.png shows it every few seconds; Ctrl-C ends it"
fi
exec "$TW_REPO/scripts/harness.sh" "$TW_REPO/scripts/run-program.sh" "$exe" "$@"
