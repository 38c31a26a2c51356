#!/usr/bin/env bash
# Runs a command inside the test harness: a pinned time zone and Wine's
# settings for the project's programs (analytics switched off in the
# registry, no crash dialog). Runs inside the root.
#
# For a run (the default): one Xvfb display (24-bit, 1024x768 unless
# TW_SCREEN says otherwise; the user's own when TW_DISPLAY names one), the
# build tree's Wine prefix with its Wine server, and an ALSA default device
# that writes what DirectSound plays to a file instead of a sound card. The
# display server and Wine's processes run in sessions of their own, so that
# Ctrl-C (or the SIGINT of scripts/apart.sh) reaches only the command, which
# ends first; the harness then takes Wine and the display down. A Ctrl-C
# that comes while the harness itself starts (the display, the prefix,
# Wine's first start) ends it at once: what it started is taken down and it
# ends with 130. TW_WINE_DIR names another folder for the Wine prefix and its
# files (a test of the harness has its own).
#
# With --tests (the test command): nothing is shared. The harness makes a
# template Wine prefix (once per build tree), and each test program runs in
# a sandbox of its own over it (scripts/sandbox.sh, started by
# scripts/wine-run.sh): its own prefix, Wine server, display and sound file.
# The sandboxes' folders are in a folder of the harness's own under
# build/wine/sandboxes/, which it holds a lock on for its life (its
# processes inherit it). At its start and end it sweeps them: it keeps its
# own that are left (their test failed) until the next test run, and
# removes the folders of the harnesses whose lock is free (they have
# ended), never one that another test run still holds, whichever command
# or process namespace it runs in; a run's harness sweeps none.
#
# The harness and all it starts live in the process namespace of the
# ./tickwell command that runs it (scripts/apart.sh): nothing of it outlives
# that command, nothing outside it is ever signalled, whatever its name or
# environment, and what the harness's programs look for among processes (the
# run's settings program) is the command's own.
#   scripts/harness.sh [--tests] command [args...]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

tests=
if [ "${1:-}" = --tests ]; then
    tests=1
    shift
fi
# Only a harness of the tests has sandboxes, and it sweeps only its own (and
# those whose harness is gone) once it has named itself to them. A run's
# harness started inside a test (the run-stop test) inherits that harness's
# settings: they are not its own.
sweep=
[ -n "$tests" ] || unset TW_SANDBOX_TEMPLATE TW_SANDBOXES TW_SANDBOX_LAYERS TW_SANDBOX_HARNESS

# Ctrl-C before the command runs ends the harness at once: the step that
# runs is ended, and the exit trap takes down what was started. No step
# starts after it. The harness itself ignores INT, TERM and HUP and sets no
# trap for them: bash runs a trap's text wherever the signal finds it, also
# in the shell of a command substitution that it has just forked, before
# that shell has let go of the trap (seen: a syntax error there that ended
# the harness with 2, and such a shell that spun for ever). A process of its
# own tells it of them instead: the sentinel, in the harness's process group
# (where Ctrl-C comes, from the namespace's init), ends on them, and its end
# is waited for beside each step and looked for between them. What the
# harness starts gets them back at their defaults (interruptible).
trap '' INT TERM HUP
interruptible=(env --default-signal=INT,TERM,HUP)
setpriv --pdeathsig KILL "${interruptible[@]}" sleep infinity </dev/null >/dev/null 2>&1 &
sentinel=$!
commanded=
step_pid=
# Whether INT, TERM or HUP has come. The sentinel's end is learned when
# this shell reaps it, which it does as the sentinel ends; one not yet
# reaped is seen by the next wait.
interrupted() { ! kill -0 "$sentinel" 2>/dev/null; }
end_step() {
    [ -n "$step_pid" ] || return 0
    kill -TERM -- "-$step_pid" 2>/dev/null || kill -TERM "$step_pid" 2>/dev/null || true
}
stop_run() {
    end_step
    exit 130
}
stop_if_interrupted() { ! interrupted || stop_run; }
# A step in a process group of its own (so that it can be ended whole),
# waited for beside the sentinel; its exit code in tw_status.
step() {
    local ended=
    stop_if_interrupted
    "${interruptible[@]}" setsid "$@" </dev/null &
    step_pid=$!
    wait -n -p ended "$step_pid" "$sentinel" 2>/dev/null && tw_status=0 || tw_status=$?
    # Not the step: the sentinel, or a wait that a signal cut short.
    [ "$ended" = "$step_pid" ] || stop_run
    step_pid=
    stop_if_interrupted
}
# Ends the sentinel; true when it had ended on a signal from outside (a
# signal that came before the command runs). Ended here by SIGPIPE, which
# no one else sends it, and of which bash says nothing (as of SIGINT and
# SIGTERM).
end_sentinel() {
    [ -n "$sentinel" ] || return 1
    local rc
    kill -PIPE "$sentinel" 2>/dev/null || true
    wait "$sentinel" 2>/dev/null && rc=0 || rc=$?
    sentinel=
    [ "$rc" != $((128 + 13)) ]
}

wine_dir="${TW_WINE_DIR:-$TW_BUILD/wine}"
mkdir -p "$wine_dir/home"
export TZ=UTC HOME="$wine_dir/home"
# Every process of a run carries its prefix in its environment, the display
# server's too (a test of the run tells the run's processes by it).
[ -n "$tests" ] || export WINEPREFIX="$wine_dir/prefix" WINEARCH=win64
# Wine's error channels stay on for the programs run by scripts/wine-run.sh,
# so that a failing test shows them; the harness's own Wine calls are quiet.
unset WINEDEBUG
quiet() { WINEDEBUG=-all "$@"; }

# A run may use the user's own display (TW_DISPLAY) instead of a virtual
# one; the virtual one keeps its frame buffer in a file when TW_FBDIR names
# a folder.
xvfb=
fdfile=
server_prefix=
# One that has not yet said its display may not yet answer SIGTERM (it
# ignores it, as the harness does, until its own start has set it back;
# seen: a SIGTERM then lost, and the harness waiting for ever): it is
# killed outright, with nothing of it to keep.
stop_display() {
    if [ -n "$xvfb" ]; then
        if [ -s "$fdfile" ]; then kill "$xvfb" 2>/dev/null || true; else kill -KILL "$xvfb" 2>/dev/null || true; fi
        wait "$xvfb" 2>/dev/null || true
    fi
    xvfb=
    rm -f "$fdfile"
}
# Wine's server is ended and waited for, so that it writes the registry
# back. A Wine process caught in its start when the server was taken down
# (seen: a service that Wine's first program starts, as Ctrl-C ended that
# program) knows no server and would wait for ever: it ends with the
# command's namespace.
cleanup() {
    if [ -n "$server_prefix" ]; then
        WINEPREFIX=$server_prefix quiet /usr/lib/wine/wineserver -k 2>/dev/null || true
        WINEPREFIX=$server_prefix quiet /usr/lib/wine/wineserver -w 2>/dev/null || true
    fi
    if [ -n "$sweep" ]; then
        # A stall that a test waited out leaves no failure: its record is
        # named here.
        local stalls
        stalls=$(find "$TW_BUILD/testrun/stalls" -name 'stall-*' -newermt "@$started" 2>/dev/null | sort) || true
        [ -z "$stalls" ] || tw_log "programs stalled while the tests ran; what their threads did: $(echo $stalls)"
        "$TW_REPO/scripts/sandbox.sh" --sweep
        # Its folder goes when it keeps nothing (its lock goes with this
        # process and those that inherited it).
        rmdir "$TW_SANDBOX_HARNESS" 2>/dev/null || true
    fi
    stop_display
    # Ended by Ctrl-C while it starts: 130, also when what the Ctrl-C
    # stopped failed first.
    if end_sentinel && [ -z "$commanded" ]; then exit 130; fi
}
trap cleanup EXIT
if [ -n "${TW_DISPLAY:-}" ] && [ -z "$tests" ]; then
    export DISPLAY="$TW_DISPLAY"
else
    fdfile=$(mktemp)
    "${interruptible[@]}" setsid Xvfb -displayfd 3 -screen 0 "${TW_SCREEN:-1024x768x24}" -nolisten tcp -noreset ${TW_FBDIR:+-fbdir "$TW_FBDIR"} \
        3>"$fdfile" >"$wine_dir/xvfb.log" 2>&1 </dev/null &
    xvfb=$!
    # Waited for until it has said its display or has ended (this shell
    # reaps it then), however long a busy machine makes its start.
    while [ ! -s "$fdfile" ] && kill -0 "$xvfb" 2>/dev/null; do
        stop_if_interrupted
        sleep 0.1
    done
    stop_if_interrupted
    [ -s "$fdfile" ] || { cat "$wine_dir/xvfb.log" >&2; tw_die "Xvfb did not start"; }
    export DISPLAY=":$(head -n 1 "$fdfile")"
fi

# A prefix is made once per build tree (again when its settings change).
# A crashing program must end at once with its error code: Wine's crash
# dialog would wait for a click until the test's time-out. Its lock is held
# while it is made; waited for, and ended, as a step. A new Wine brings a
# new wine.inf: the prefix is brought up to date then, once (a sandbox over
# an outdated template would do so at every start).
prefix_version="2 $(stat -c %Y /usr/share/wine/wine.inf 2>/dev/null || true)"
make_prefix() {  # folder
    server_prefix=$1
    step env WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all bash -c '
        exec 7>"$WINEPREFIX.lock"
        flock 7
        [ "$(cat "$WINEPREFIX/.tickwell-ready" 2>/dev/null)" != "$1" ] || exit 0
        # One whose making was interrupted is made anew: Wine takes it for
        # made and would not finish it.
        [ -e "$WINEPREFIX/.tickwell-ready" ] || rm -rf "$WINEPREFIX"
        echo "[tickwell] making the Wine prefix (once per build tree)" >&2
        /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
        /usr/lib/wine/wine64 reg add "HKLM\Software\Quorvane" /v DisableAnalytics /t REG_SZ /d 1 /f /reg:64 >/dev/null 2>&1
        /usr/lib/wine/wine64 reg add "HKCU\Software\Wine\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
        echo "$1" >"$WINEPREFIX/.tickwell-ready"' make-prefix "$prefix_version"
    [ "$tw_status" = 0 ] || tw_die "the Wine prefix $1 could not be made"
}

if [ -n "$tests" ]; then
    # The template of the tests' sandboxes: made here and then only read (no
    # server runs on it while the tests do). The tests share no prefix and
    # no display.
    make_prefix "$wine_dir/template"
    server_prefix=
    stop_display
    export TW_SANDBOX_TEMPLATE="$wine_dir/template" TW_SANDBOXES="$wine_dir/sandboxes"
    mkdir -p "$TW_SANDBOXES"
    unset WINEPREFIX DISPLAY TW_SOUND_OUT TW_SANDBOX_LAYERS
    # This harness's folder, locked while it (or a process it started) runs.
    tw_locked_folder "$TW_SANDBOXES/harness.XXXXXX" ||
        { stop_if_interrupted; tw_die "no folder could be made in $TW_SANDBOXES"; }
    export TW_SANDBOX_HARNESS=$tw_folder
    # The folders of the last test run, and what an earlier harness, killed
    # outright, left behind.
    sweep=1
    started=$EPOCHSECONDS
    "${interruptible[@]}" "$TW_REPO/scripts/sandbox.sh" --sweep
    # Where the sandboxes' layers go when the build tree's filesystem cannot
    # hold them (a tmpfs of this harness's mount namespace, which ends with
    # it).
    TW_SANDBOX_LAYERS=$("$TW_REPO/scripts/sandbox.sh" --layers)
    export TW_SANDBOX_LAYERS
else
    # Every program that opens the sound device appends to one file, emptied
    # once per run.
    export TW_SOUND_OUT="$wine_dir/sound-out.raw"
    tw_sound_device "$HOME" "$TW_SOUND_OUT"
    make_prefix "$WINEPREFIX"
    # One server for the whole run saves starting one per program. The first
    # program of a server session starts Wine's background processes
    # (services, explorer); started here with no pipe attached, they cannot
    # hold the command's output pipes open after it has ended.
    quiet "${interruptible[@]}" setsid /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
    step env WINEDEBUG=-all /usr/lib/wine/wine64 cmd.exe /c exit >/dev/null 2>&1
    # No stall watch here (the tests' sandboxes have one): a run's programs
    # wait for their user by design (the settings dialog, a message box, a
    # wallpaper stopped from its tray menu, a renderer waiting for the
    # settings it opened), which from outside looks just like a stall, and
    # a record would stop the user's programs with a debugger.
fi

# Ctrl-C from here on is the command's; the harness, which ignores it,
# waits for the command to end before it takes the display and the Wine
# server down. One that came after the last step is answered here. (A run's Ctrl-C
# before its program's script has taken it over is scripts/apart.sh's, which
# passes it on until the run has ended; the program is then not started.)
! end_sentinel || exit 130
commanded=1
"${interruptible[@]}" "$@"
