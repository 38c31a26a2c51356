#!/usr/bin/env bash
# Runs one Windows program under Wine in a display, a Wine prefix and a Wine
# server of its own, so that it can run beside the other tests: no other
# test's window can take its focus or cover its screenshots (the foreground
# window, the registry and the named kernel objects belong to a Wine server,
# and a server serves one prefix), and its registry values and instance
# objects are its own. Its prefix is a copy of the harness's prefix as it was
# when the harness started (before any test could change it), made for the
# run and removed after it; its sound goes to a file of its own. Called by
# scripts/wine-run.sh when the test sets TW_OWN_DISPLAY (see
# tw_test_own_display in cmake/Testing.cmake). Runs inside the root.
#   scripts/own-display.sh program.exe [args...]
#   scripts/own-display.sh --template   (the harness, before the tests) keeps
#                                       the prefix's state as the runs' start
#   scripts/own-display.sh --sweep      (the harness, at its end) ends and
#                                       removes what its runs left running
set -euo pipefail
: "${TW_BUILD:?run the tests through scripts/test.sh}"
: "${WINEPREFIX:?run the tests through scripts/test.sh}"
owns="$TW_BUILD/wine/own"
template="$owns/template"
mkdir -p "$owns"

# A copy of a prefix: links for the program files Wine only reads, copies of
# the rest (registry files, logs, pictures, whatever a program writes there).
# Entries that vanish while it copies (another program's temporary files)
# are left out.
copy_prefix() {
    local from="$1" to="$2" file
    mkdir -p "$to"
    cp -al "$from/." "$to/" 2>/dev/null || true
    (cd "$to" && find . -type f ! \( -name '*.dll' -o -name '*.exe' -o -name '*.drv' -o -name '*.sys' \
        -o -name '*.ocx' -o -name '*.cpl' -o -name '*.acm' -o -name '*.ax' -o -name '*.tlb' -o -name '*.ds' \
        -o -name '*.nls' -o -name '*.msstyles' \) -print0) |
        while IFS= read -r -d '' file; do
            cp -p --remove-destination "$from/$file" "$to/$file" 2>/dev/null || rm -f "$to/$file"
        done
}

# Takes one run's server and display down and removes its folder.
end_run() {
    local dir="$1"
    WINEPREFIX="$dir/prefix" WINEDEBUG=-all /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$dir/prefix" WINEDEBUG=-all /usr/lib/wine/wineserver -w 2>/dev/null || true
    [ ! -s "$dir/xvfb.pid" ] || kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -rf "$dir"
}

case "${1:-}" in
    --template)
        exec 9>"$owns/template.lock"
        flock 9
        rm -rf "$template.new" "$template"
        copy_prefix "$WINEPREFIX" "$template.new"
        mv "$template.new" "$template"
        exit 0 ;;
    --sweep)
        # This harness's runs, and those of a harness that is gone.
        for dir in "$owns"/*.run; do
            [ -d "$dir" ] || continue
            harness=$(cat "$dir/harness.pid" 2>/dev/null || true)
            if [ "$harness" = "${TW_HARNESS_PID:-}" ] || ! kill -0 "$harness" 2>/dev/null; then
                end_run "$dir"
            fi
        done
        exit 0 ;;
esac

own=$(mktemp -d "$owns/$(basename "$PWD").XXXXXX.run")
echo "${TW_HARNESS_PID:-}" >"$own/harness.pid"
trap 'end_run "$own"' EXIT
# A test ended at its time-out leaves nothing behind either (or, ended
# with SIGKILL, what is left is ended by the harness's --sweep).
trap 'exit 143' TERM INT

(
    flock -s 9
    [ -d "$template" ] || { echo "own-display: no prefix template (run the tests through scripts/test.sh)" >&2; exit 1; }
    copy_prefix "$template" "$own/prefix"
) 9>"$owns/template.lock"

# A home of its own for the sound device's file; the rest is shared.
shared_home=$HOME
mkdir -p "$own/home"
for entry in "$shared_home"/.[!.]* "$shared_home"/*; do
    [ -e "$entry" ] || continue
    case "$(basename "$entry")" in .asoundrc) continue ;; esac
    ln -s "$entry" "$own/home/$(basename "$entry")"
done
export TW_SOUND_OUT="$own/sound-out.raw"
: >"$TW_SOUND_OUT"
sed "s|'[^']*sound-out.raw'|'$TW_SOUND_OUT'|" "$shared_home/.asoundrc" >"$own/home/.asoundrc"
export HOME="$own/home" WINEPREFIX="$own/prefix"

fdfile="$own/display"
Xvfb -displayfd 3 -screen 0 "${TW_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$fdfile" >"$own/xvfb.log" 2>&1 &
echo $! >"$own/xvfb.pid"
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
[ -s "$fdfile" ] || { cat "$own/xvfb.log" >&2; echo "own-display: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$fdfile")"

# The server and Wine's background processes first, with no pipe attached
# (as the harness does for the shared server).
WINEDEBUG=-all /usr/lib/wine/wineserver -p 2>/dev/null || true
WINEDEBUG=-all /usr/lib/wine/wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

rc=0
/usr/lib/wine/wine64 "$@" || rc=$?
exit "$rc"
