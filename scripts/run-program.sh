#!/usr/bin/env bash
# The program of a run, inside the harness: started in a session of its own,
# so that Ctrl-C reaches this script and not Wine; on Ctrl-C the program is
# asked to quit through its quit event and given ten seconds to end. With a
# virtual display (TW_FBDIR) its picture is copied to latest.png every three
# seconds. Runs inside the root.
#   scripts/run-program.sh program.exe [arguments...]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
wine=/usr/lib/wine/wine64
# The harness leaves Wine's channels on for the tests; a run shows only what
# the user asked for (./tickwell run passes its WINEDEBUG on).
export WINEDEBUG="${TW_RUN_WINEDEBUG:--all}"

setsid -w "$wine" "$@" &
program=$!

pictures=
if [ -n "${TW_FBDIR:-}" ]; then
    (
        while sleep 3; do
            [ -f "$TW_FBDIR/Xvfb_screen0" ] &&
                python3 "$TW_REPO/scripts/xdisplay.py" snapshot "$TW_FBDIR/Xvfb_screen0" latest.png 2>/dev/null
        done
    ) &
    pictures=$!
fi

stop() {
    trap '' INT TERM
    tw_log "ending the program"
    WINEDEBUG=-all "$wine" "$TW_BUILD/tools/QuitRequest.exe" >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$program" 2>/dev/null; then
        tw_log "the program did not end; Wine is taken down"
        WINEDEBUG=-all /usr/lib/wine/wineserver -k 2>/dev/null || true
    fi
}
trap stop INT TERM

status=0
while true; do
    wait "$program" && status=0 || status=$?
    # wait returns early when a signal arrived; the program may still run.
    kill -0 "$program" 2>/dev/null || break
done
# The last picture taken while the program ran stays: after it the display
# shows only the empty root window.
[ -n "$pictures" ] && kill "$pictures" 2>/dev/null
exit "$status"
