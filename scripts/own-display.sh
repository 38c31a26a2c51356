#!/usr/bin/env bash
# Runs one Windows program under Wine in a display, a Wine prefix and a Wine
# server of its own, so that it can run beside the other tests: no other
# test's window can take its focus or cover its screenshots (the foreground
# window, the registry and the named kernel objects belong to a Wine server,
# and a server serves one prefix), and its registry values and instance
# objects are its own. Its prefix is a copy of the harness's (the read-only
# program files are linked, every other file copied), made for the run and
# removed after it; its sound goes to a file of its own. Called by
# scripts/wine-run.sh when the test sets TW_OWN_DISPLAY (see
# tw_test_own_display in cmake/Testing.cmake). Runs inside the root.
#   scripts/own-display.sh program.exe [args...]
#   scripts/own-display.sh --sweep    ends and removes what runs ended
#                                     before they could (the harness's end)
set -euo pipefail
: "${TW_BUILD:?run the tests through scripts/test.sh}"
owns="$TW_BUILD/wine/own"

# Takes one run's display and server down and removes its folder.
end_run() {
    local dir="$1"
    WINEPREFIX="$dir/prefix" WINEDEBUG=-all /usr/lib/wine/wineserver -k 2>/dev/null || true
    WINEPREFIX="$dir/prefix" WINEDEBUG=-all /usr/lib/wine/wineserver -w 2>/dev/null || true
    if [ -s "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
if [ "${1:-}" = --sweep ]; then
    for dir in "$owns"/*/; do
        [ -d "$dir" ] && end_run "${dir%/}"
    done
    exit 0
fi

: "${WINEPREFIX:?run the tests through scripts/test.sh}"
shared_prefix=$WINEPREFIX
shared_home=$HOME
mkdir -p "$owns"
own=$(mktemp -d "$owns/$(basename "$PWD").XXXXXX")
trap 'end_run "$own"' EXIT
# A test ended at its time-out leaves nothing behind either (or, ended
# with SIGKILL, what is left is ended by the harness's --sweep).
trap 'exit 143' TERM INT

# The prefix: links for the program files Wine only reads, copies of the
# rest (registry files, logs and whatever a program writes there).
(cd "$shared_prefix" && find . -type d -print0) | (cd "$own" && mkdir -p prefix && cd prefix && xargs -0 mkdir -p)
(cd "$shared_prefix" && find . -type l -print0) | while IFS= read -r -d '' link; do
    ln -s "$(readlink "$shared_prefix/$link")" "$own/prefix/$link"
done
(cd "$shared_prefix" && find . -type f -print0) | while IFS= read -r -d '' file; do
    case "$file" in
        *.dll|*.exe|*.drv|*.sys|*.ocx|*.cpl|*.acm|*.ax|*.tlb|*.ds|*.msstyles|*.nls|*.ttf|*.fon)
            ln "$shared_prefix/$file" "$own/prefix/$file" ;;
        *) cp -p "$shared_prefix/$file" "$own/prefix/$file" ;;
    esac
done

# A home of its own for the sound device's file; the rest is shared.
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
