#!/usr/bin/env bash
# The program of a run, inside the harness: started in a session of its own,
# so that Ctrl-C reaches this script and not Wine. On Ctrl-C (SIGINT or
# SIGTERM) the program is asked to quit through its quit event, as a key
# press would end it (also while a settings program it started is open), and
# given ten seconds to end; a settings program still open is then closed
# with Wine. The run ends with exit code 130 (the shell's code for Ctrl-C)
# when the program ended by itself, or 1 when Wine had to be taken down
# because it did not. A wallpaper run (the program's command line holds
# "/w") starts under the stand-in desktop shell
# (build/tools/StandInShell.exe), which stands in for the Windows desktop
# that Wine does not have: the program draws behind its desktop icons, its
# taskbar shows the tray icon, and the shell stays while the program or the
# instance its "Restart" started runs. With a virtual display (TW_FBDIR) the
# picture is copied to latest.png every three seconds. Runs inside the root.
#   scripts/run-program.sh program.exe [arguments...]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
wine=/usr/lib/wine/wine64
program=
# The harness leaves Wine's channels on for the tests; a run shows only what
# the user asked for (./tickwell run passes its WINEDEBUG on).
export WINEDEBUG="${TW_RUN_WINEDEBUG:--all}"

exe=$1
shift
launch=("$exe" "$@")
case " $* " in
    */w*)
        # The shell starts the program by its Windows path (drive Z: is the
        # root folder).
        launch=("$TW_BUILD/tools/StandInShell.exe" "Z:${exe//\//\\}" "$@")
        if [ -n "${TW_FBDIR:-}" ]; then
            tw_log "wallpaper: a stand-in desktop shows it behind its icons, the tray icon at the right end of its" \
                "taskbar; this display has no mouse: for the tray menu run on your own display (README)"
        else
            tw_log "wallpaper: a stand-in desktop covers the screen and shows it behind its icons; right-click the" \
                "tray icon at the right end of its taskbar for the wallpaper's menu"
        fi
        ;;
esac
# The settings program that the S key or the tray's "Settings..." started
# may outlive the renderer (which after the S key waits for it a minute at
# most, and after the tray's item not at all): the run waits for the user to
# close it, since taking Wine down would close it under them. The run's
# processes are all this script sees (the run is a process namespace of its
# own, made where ./tickwell started it), so only a settings program of this
# run counts.
settings_open() {
    pgrep -f 'Screensaver\.scr' >/dev/null 2>&1
}

# Ctrl-C: the program is asked to quit as a key press would end it, also
# while a settings program it started is open (the renderer then shuts down
# by itself), and given ten seconds to end; a settings program still open
# after that is closed with Wine. The request is made again each second
# while no instance has taken it (a program still starting has no quit
# event yet). These run in the trap: a bare return there would give the
# interrupted wait's status, and set -e would end the script with it.
# A test of the run gives the program longer (TW_RUN_END_GRACE, in seconds):
# a program that has taken the request but is still busy with its first
# frame on a loaded machine would otherwise be taken down.
grace=10
[[ "${TW_RUN_END_GRACE:-}" =~ ^[1-9][0-9]{0,3}$ ]] && grace=$TW_RUN_END_GRACE
ended=
stopped=
asked=
forced=
running() {
    [ -n "$program" ] && [ -z "$ended" ] && kill -0 "$program" 2>/dev/null
}
end_program() {
    [ -z "$asked" ] || return 0
    asked=1
    local now start=${EPOCHREALTIME/./} next=0 taken=
    while running; do
        now=${EPOCHREALTIME/./}
        ((now - start < grace * 1000000)) || break
        if [ -z "$taken" ] && ((now >= next)); then
            WINEDEBUG=-all "$wine" "$TW_BUILD/tools/QuitRequest.exe" </dev/null >/dev/null 2>&1 && taken=1
            next=$((now + 1000000))
        fi
        sleep 0.1
    done
    if running; then
        tw_log "the program did not end; Wine is taken down"
        forced=1
        WINEDEBUG=-all /usr/lib/wine/wineserver -k 2>/dev/null || true
        return 0
    fi
    if settings_open; then
        tw_log "the settings program is closed with Wine"
        WINEDEBUG=-all /usr/lib/wine/wineserver -k 2>/dev/null || true
    fi
}
stop() {
    trap '' INT TERM
    # One that came before the take-over below was scripts/apart.sh's: the
    # run ends without its program.
    tw_take_ctrl_c "${TW_CTRL_C_TOKEN:-}" || exit 130
    [ -z "$stopped" ] || return 0
    stopped=1
    tw_log "ending the program"
    # While the program is being started, the start below asks it.
    [ -z "$program" ] || end_program
}
# Ctrl-C is this script's from here on, unless scripts/apart.sh has had one
# already: the hand-over's byte, read once by whichever comes first, says
# which. When it was apart.sh's, the run ends without its program (apart.sh
# says so). The trap is set first, so that no Ctrl-C after the take-over
# leaves the program running; it takes the byte itself when it comes first.
# A run not started by apart.sh has no hand-over: its Ctrl-C is this
# script's.
if [ -n "${TW_CTRL_C_TOKEN:-}" ]; then
    [[ "$TW_CTRL_C_TOKEN" =~ ^[0-9]$ ]] && [ -e "/proc/$$/fd/$TW_CTRL_C_TOKEN" ] ||
        tw_die "the run's Ctrl-C hand-over (descriptor ${TW_CTRL_C_TOKEN}) is not open"
else
    tw_ctrl_c_byte=x
fi
trap 'tw_interrupted=1; stop' INT TERM
tw_take_ctrl_c "${TW_CTRL_C_TOKEN:-}" || exit 130

# The program is started through a Windows tool that writes the exit code
# Windows has for it into a pipe of this script's own before it ends: the
# code Linux reports may be the kill that Wine's server sends a process
# whose Unix side is still tearing down a moment after its Windows side has
# ended (the GL driver's threads, slow to end on a busy machine). The
# program keeps this script's output and error, the user's: what it writes
# there (status lines, Wine's report of a crash) is shown, and is never
# read for the code. Only this script holds the pipe, by its reading end;
# the tool opens its writing end by the path of that descriptor here, which
# Wine's server (it runs in this run's process namespace) resolves: nothing
# else can write into it, no file is made, and the pipe goes with this
# script however the run ends. A tool killed before it wrote (Wine taken
# down) leaves it empty, and the status Linux reports stands.
# It is started as a process substitution, with SIGINT ignored as for a
# command started in the background: bash reports no end of one (it would
# say "Killed" on the run's output when Wine's server kills the tool's Unix
# side), and its output goes to this script's own.
exec {ends}< <(:) {output}>&1
: <(trap '' INT && exec setsid -w "$wine" "$TW_BUILD/tools/ProgramEnd.exe" "Z:\\proc\\$$\\fd\\$ends" "${launch[@]}" \
    >&"$output" {output}>&- {ends}<&-)
program=$!
exec {output}>&-
[ -z "$stopped" ] || end_program

# The copying takes SIGTERM again, which a Ctrl-C before its start has made
# this script ignore, so that it ends when it is told to.
pictures=
if [ -n "${TW_FBDIR:-}" ]; then
    (
        trap - TERM
        while sleep 3; do
            [ -f "$TW_FBDIR/Xvfb_screen0" ] &&
                python3 "$TW_REPO/scripts/xdisplay.py" snapshot "$TW_FBDIR/Xvfb_screen0" latest.png 2>/dev/null
        done
    ) &
    pictures=$!
fi

tw_wait "$program"
ended=1
status=$(tw_program_end_status "$ends" "$tw_status")
exec {ends}<&-

if [ -z "$stopped" ] && settings_open; then
    tw_log "the settings program is open; the run ends when it is closed (Ctrl-C closes it)"
    while [ -z "$stopped" ] && settings_open; do
        sleep 0.5 &
        wait $! 2>/dev/null || true
    done
fi
# The last picture taken while the program ran stays: after it the display
# shows only the empty root window. (Ctrl-C may have ended the copying
# already.)
if [ -n "$pictures" ]; then
    kill "$pictures" 2>/dev/null || true
fi
if [ -n "$forced" ]; then
    exit 1
elif [ -n "$stopped" ]; then
    tw_log "the program has ended (exit code $status of its own); the run ends with 130, as after Ctrl-C"
    exit 130
fi
exit "$status"
