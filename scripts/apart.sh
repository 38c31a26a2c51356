#!/usr/bin/env bash
# Runs a command apart from the terminal, in a session of its own, and waits
# for it. Ctrl-C at the terminal then reaches this script alone, and so do
# SIGINT, SIGTERM and SIGHUP sent to it: each is passed on as one SIGINT to
# every process of the command's session, as the terminal's Ctrl-C would be,
# and the command ends as it does on Ctrl-C. Processes the command starts in
# sessions of their own (the display server, Wine's) get nothing: the command
# ends them in its own time. Ends with the command's exit code.
# With --lock FILE the command first takes the lock on FILE (a build tree's),
# saying so when it must wait for another command that holds it, and holds
# it until the command has ended; the command's processes do not inherit it,
# so none can hold it longer.
# With --run the command is a run of the program (./tickwell run): until the
# run answers Ctrl-C itself (scripts/run-program.sh, once it has set its
# trap, makes the file TW_CTRL_C_TAKEN names), a Ctrl-C ends it as it stands
# (the root, the build, the harness's start end at once and take down what
# they started), and this script says so in one line and ends with 130.
#   scripts/apart.sh [--lock FILE] [--run] command [args...]
# A shell starts a background command with SIGINT ignored, and a signal
# ignored from the start cannot be trapped: this script starts itself again
# with SIGINT back, so that SIGINT ends the command also then.
if [ -z "${TW_APART_SIGINT:-}" ]; then
    TW_APART_SIGINT=1 exec env --default-signal=INT "$0" "$@"
fi
unset TW_APART_SIGINT
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lock=
if [ "${1:-}" = --lock ]; then
    lock=$2
    shift 2
fi
run=
if [ "${1:-}" = --run ]; then
    run=1
    shift
fi

if [ -n "$lock" ]; then
    exec 9>>"$lock"
    if ! flock -n 9; then
        tw_log "another ./tickwell command is using $(dirname "$lock"); waiting for it to end"
        # Waited for in the background, so that Ctrl-C ends the wait at once.
        flock 9 &
        waiter=$!
        trap 'kill "$waiter" 2>/dev/null; [ -z "$run" ] || tw_log "$TW_RUN_STOPPED_EARLY"; exit 130' INT TERM HUP
        wait "$waiter" || exit 1
        trap - INT TERM HUP
    fi
fi
if [ -n "$run" ]; then
    # A name of its own in the build tree, which the root sees at the same
    # path; made by the run, not here.
    mkdir -p "$TW_BUILD"
    TW_CTRL_C_TAKEN=$(mktemp "$TW_BUILD/.ctrl-c-taken.XXXXXX")
    rm -f "$TW_CTRL_C_TAKEN"
    export TW_CTRL_C_TAKEN
fi

# A signal is passed on once the command can take it: it must lead its
# session (setsid has run) and no longer ignore SIGINT (env has given it the
# default back); one sent sooner would be lost, and the command would run on
# with nothing left to end it.
command=
pending=
takes_sigint() {
    local stat ignored
    stat=$(cat "/proc/$command/stat" 2>/dev/null) || return 0  # ended already
    set -- ${stat##*) }
    [ "$4" = "$command" ] || return 1
    ignored=$(awk '/^SigIgn:/ { print $2 }' "/proc/$command/status" 2>/dev/null) || return 0
    ((16#${ignored:-0} & 2)) && return 1
    return 0
}
pass_on() {
    [ -n "$command" ] || return 0
    pending=
    local tries
    for ((tries = 0; tries < 100; ++tries)); do
        takes_sigint && break
        sleep 0.05
    done
    kill -INT -- "-$command" 2>/dev/null || true
}
# Set before the command starts: a signal that comes while it starts is
# passed on as soon as it has started.
signalled=
trap 'tw_interrupted=1; signalled=1; pending=1; pass_on' INT TERM HUP

# Started in the background, the command would ignore SIGINT as well; env
# gives it the default back. setsid does not fork here (a background child leads no
# process group), so the session's id is the command's process id.
setsid env --default-signal=INT "$@" </dev/null 9>&- &
command=$!
[ -z "$pending" ] || pass_on
tw_wait "$command"
if [ -n "$run" ]; then
    if [ -n "$signalled" ] && [ ! -e "$TW_CTRL_C_TAKEN" ]; then
        tw_log "$TW_RUN_STOPPED_EARLY"
        tw_status=130
    fi
    rm -f "$TW_CTRL_C_TAKEN"
fi
exit "$tw_status"
