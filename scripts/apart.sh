#!/usr/bin/env bash
# Runs a command apart from the terminal, in a session of its own, and waits
# for it; ends with the command's exit code. Ctrl-C at the terminal then
# reaches this script alone, and so do SIGINT, SIGTERM and SIGHUP sent to it:
# each is passed on as SIGINT to every process of the command's session, as
# the terminal's Ctrl-C would be, as soon as the command can take it, and the
# command ends as it does on Ctrl-C. Processes the command starts in sessions
# of their own (the display server, Wine's) get nothing: the command ends
# them in its own time.
# With --build-tree the command first takes the lock of the build tree,
# saying so when it must wait for another command that holds it, and holds
# it until the command has ended; the command's processes do not inherit it,
# so none can hold it longer. A signal ends that wait at once (130).
# With --run the command is a run of the program (./tickwell run), and this
# script owns its Ctrl-C until scripts/run-program.sh takes it over, just
# before it starts the program. The hand-over is one byte in a pipe that
# only this run holds (its reading end on the descriptor TW_CTRL_C_TOKEN,
# inherited by the command), read once, by whichever comes first: the
# program's script (it answers Ctrl-C from then on), or this script at a
# Ctrl-C (the run is stopped: it ends without its program, which the
# program's script then no longer starts, whatever got through to it). The
# pipe ends with the run's processes, so that nothing of it is left in the
# build tree, however the run ends. A run stopped so has its SIGINT
# passed on again every half second until it has ended, since one may not
# get through (a layer that answers it and goes on, one that blocks it for
# a moment, one that starts just after it); this script then says so in one
# line (TW_RUN_STOPPED_EARLY, scripts/common.sh), the only place that says
# it, and ends with 130.
# ./tickwell sources this script instead of starting it, so that its trap is
# set within its own first lines: a signal that comes before the trap ends
# the run without a word. The functions the traps call come before them.
#   scripts/apart.sh [--build-tree] [--run] command [args...]
signalled=
command=
run=
stopped=
passer=
waiter=
# Whether the process ignores SIGINT (read without starting a process).
ignores_sigint() {  # pid
    local key value
    { while read -r key value; do
        [ "$key" = SigIgn: ] && { ((16#$value & 2)); return; }
    done <"/proc/$1/status"; } 2>/dev/null
    return 1
}
# Whether the command can take SIGINT: it leads its session (setsid has run)
# and no longer ignores it (env has given it the default back). One passed
# on sooner would be lost.
takes_sigint() {
    local stat
    read -r stat 2>/dev/null <"/proc/$command/stat" || return 0  # ended already
    set -- ${stat##*) }
    [ "$4" = "$command" ] && ! ignores_sigint "$command"
}
# Passes SIGINT on to the command's session as soon as it can take it: once,
# or, for a run stopped before its program started, every half second until
# it has ended. Runs in the background, one at a time: a newer signal
# replaces the one passing.
# Told to end by SIGTERM, it returns rather than exit: an exit there would
# unwind the frames of the trap it was started from, which bash complains of.
passes() {
    local nap= ending=
    trap 'ending=1; [ -z "$nap" ] || kill "$nap" 2>/dev/null || true' TERM
    while [ -z "$ending" ] && kill -0 "$command" 2>/dev/null; do
        if takes_sigint; then
            kill -INT -- "-$command" 2>/dev/null || true
            [ -n "$stopped" ] || return 0
            sleep 0.5 &
        else
            sleep 0.05 &
        fi
        nap=$!
        [ -z "$ending" ] || kill "$nap" 2>/dev/null || true
        wait "$nap" || true
        nap=
    done
}
stop_passing() {
    [ -n "$passer" ] || return 0
    kill "$passer" 2>/dev/null || true
    wait "$passer" 2>/dev/null || true
    passer=
}
pass_on() {
    [ -n "$command" ] || return 0
    # A run whose program's script has not taken Ctrl-C over is stopped
    # here: the byte read now keeps the program from starting.
    if [ -n "$run" ] && [ -z "$stopped" ]; then
        tw_take_ctrl_c && stopped=1
    fi
    stop_passing
    passes &
    passer=$!
}
on_signal() {
    tw_interrupted=1
    signalled=1
    # A wait for the lock ends at once.
    [ -z "$waiter" ] || kill "$waiter" 2>/dev/null || true
    pass_on
}
# Whatever ends this script, a run ended before its program started says
# so, once.
on_exit() {
    [ -n "$run" ] && [ -n "$signalled" ] && { [ -n "$stopped" ] || [ -z "$command" ]; } || return 0
    ! declare -F tw_log >/dev/null || tw_log "$TW_RUN_STOPPED_EARLY"
}
trap on_signal INT TERM HUP
trap on_exit EXIT

# A shell starts a background command with SIGINT ignored, and a signal
# ignored from the start cannot be trapped: this script then starts itself
# again with SIGINT back, so that SIGINT ends the command also then.
! ignores_sigint $$ || exec env --default-signal=INT "${BASH_SOURCE[0]}" "$@"

build_tree=
if [ "${1:-}" = --build-tree ]; then
    build_tree=1
    shift
fi
if [ "${1:-}" = --run ]; then
    run=1
    shift
fi

# Until the command has started, this script starts no process in the
# foreground: bash, while it waits for one, takes a trapped signal for
# answered when that process ends normally (as one does that did not get the
# signal, sent to this script alone), and would never run the trap. They run
# in the background, waited for; a signal ends this script then.
apart_dir=${BASH_SOURCE[0]%/*}
[ "$apart_dir" != "${BASH_SOURCE[0]}" ] || apart_dir=.
. "$apart_dir/common.sh"
waited() {
    "$@" &
    wait $! && return 0
    local rc=$?
    [ -z "$signalled" ] || exit 130
    return "$rc"
}

waited mkdir -p "$TW_BUILD"
if [ -n "$build_tree" ]; then
    exec 9>>"$TW_BUILD/.tickwell.lock"
    if ! waited flock -n 9; then
        tw_log "another ./tickwell command is using $TW_BUILD; waiting for it to end"
        # Waited for in the background, so that a signal ends the wait at
        # once (the trap ends the waiting flock; one that came while it
        # started is seen here).
        flock 9 &
        waiter=$!
        [ -z "$signalled" ] || kill "$waiter" 2>/dev/null || true
        wait "$waiter" && rc=0 || rc=$?
        waiter=
        [ -z "$signalled" ] || exit 130
        [ "$rc" = 0 ] || exit 1
    fi
fi
if [ -n "$run" ]; then
    # A here-string of one short line is a pipe that bash fills and closes
    # itself: no process writes it, and a read after the byte has gone
    # finds the rest (or the end) at once.
    eval "exec $TW_CTRL_C_FD<<<x"
    export TW_CTRL_C_TOKEN=$TW_CTRL_C_FD
fi

# Nothing has been started yet: a signal so far ends this script here.
[ -z "$signalled" ] || exit 130
# Started in the background, the command would ignore SIGINT as well; env
# gives it the default back. setsid does not fork here (a background child
# leads no process group), so the session's id is the command's process id.
# A signal that comes while it starts is passed on once it can take it.
setsid env --default-signal=INT "$@" </dev/null 9>&- &
command=$!
[ -z "$signalled" ] || pass_on
tw_wait "$command"
stop_passing
[ -z "$stopped" ] || exit 130
exit "$tw_status"
