#!/usr/bin/env bash
# Runs a command in a process namespace of its own, apart from the terminal
# (in a session of its own), and waits for it; ends with the command's exit
# code. Everything the command starts lives in that namespace, whose first
# process, its init, is Debian's dumb-init (scripts/init.sh puts it into the
# cache): it reaps what is left to it, passes each signal it gets on to the
# command's process group, and is bound to this script's process (a
# parent-death signal, by way of the unshare that makes the namespace), so
# that however this script ends (by itself, by a signal, killed outright or
# by the OOM killer) the kernel ends the namespace and all that runs in it.
# Ctrl-C at the terminal reaches this script alone, and so do SIGINT,
# SIGTERM and SIGHUP sent to it: each is passed on as SIGINT to the init,
# as soon as the command leads its process group (the init would lose one
# it got before), and the command ends as it does on Ctrl-C. It is passed on
# again every half second until the command has ended, since one may not
# get through (a layer that answers it and goes on, one that starts just
# after it): the layers that end in order ignore it while they do. A run
# whose program's script has taken Ctrl-C over gets it once (below).
# With --build-tree the command first takes the lock of the build tree,
# saying so when it must wait for another command that holds it; the
# command's processes inherit it, so that it is free only once none of
# them is left. A signal ends that wait at once (130).
# With --terminal (./tickwell shell; the command is scripts/enter.sh and
# the shell command it runs) the command is a part of this job, as a
# program started from a shell is: it keeps the terminal as its input, the
# session and this script's process group, which the shell that started
# this script stops and continues as a whole (Ctrl-Z, fg, bg, a read from
# the terminal in the background: the kernel's job control). The init then
# leaves its child in that group and passes nothing on (dumb-init's single
# child mode, every signal dropped): what reaches the job reaches the
# command's processes itself. The shell command runs under
# scripts/job.py, which keeps it a job of the terminal from inside the
# namespace (see there); a signal sent to this script alone (SIGINT,
# SIGQUIT, SIGTERM, SIGHUP) is written on a pipe that job.py reads, and
# passed on as it came, once (an interactive shell ignores SIGINT and
# SIGTERM).
# With --run the command is a run of the program (./tickwell run), and this
# script owns its Ctrl-C until scripts/run-program.sh takes it over, just
# before it starts the program. The hand-over is one byte in a pipe that
# only this run holds (its reading end on the descriptor TW_CTRL_C_TOKEN,
# inherited by the command), read once, by whichever comes first: the
# program's script (it answers Ctrl-C from then on), or this script at a
# Ctrl-C (the run is stopped: it ends without its program, which the
# program's script then no longer starts, whatever got through to it). The
# pipe ends with the run's processes, so that nothing of it is left in the
# build tree, however the run ends. This script then says so in one line
# (TW_RUN_STOPPED_EARLY, scripts/common.sh), the only place that says it,
# and ends with 130.
# ./tickwell sources this script instead of starting it, so that its trap is
# set within its own first lines: a signal that comes before the trap ends
# the run without a word. The functions the traps call come before them.
#   scripts/apart.sh [--build-tree] [--terminal] [--run] command [args...]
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
# The init of the command's namespace: the one child of the command's own
# process (the unshare that made the namespace), once the command it started
# leads a process group of its own, and only then. Both are found among
# this script's own processes, as its command's child and grandchild; the
# latter, the leader of the command's process group, is in leader.
init=
leader=
ready() {
    local f stat pid child=
    init=
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        pid=${stat%% *}
        set -- ${stat##*) }
        [ "$2" = "$command" ] && { child=$pid; break; }
    done
    [ -n "$child" ] || return 1
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        pid=${stat%% *}
        set -- ${stat##*) }
        [ "$2" = "$child" ] && [ "$3" = "$pid" ] && { init=$child; leader=$pid; return 0; }
    done
    return 1
}
# Passes the signal on to the command's init as soon as it can pass it on,
# and again every half second until the command has ended (to a run whose
# program's script has taken Ctrl-C over, once). Runs in the background,
# one at a time: a newer signal replaces the one passing.
# Told to end by SIGTERM, it returns rather than exit: an exit there would
# unwind the frames of the trap it was started from, which bash complains of.
passes() {  # signal [once]
    local nap= ending=
    trap 'ending=1; [ -z "$nap" ] || kill "$nap" 2>/dev/null || true' TERM
    while [ -z "$ending" ] && kill -0 "$command" 2>/dev/null; do
        if ready; then
            kill "-$1" "$init" 2>/dev/null || true
            [ -z "${2:-}" ] || return 0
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
    local once=
    # A run whose program's script has not taken Ctrl-C over is stopped
    # here: the byte read now keeps the program from starting. Once the
    # script has taken it over, it is passed on once: the script's trap was
    # set before it took it, and a repeat would reach what the script starts
    # to end the program (the quit request, a Wine console program, which
    # ends on SIGINT).
    if [ -n "$run" ] && [ -z "$stopped" ]; then
        if tw_take_ctrl_c; then stopped=1; else once=1; fi
    fi
    stop_passing
    passes INT "$once" &
    passer=$!
}
# With --terminal: the signal's name, for scripts/job.py. A line that cannot
# be written (the command has ended) is lost with it.
requested=
request() {  # signal
    [ -n "$command" ] || { requested=$1; return 0; }
    printf '%s\n' "$1" >&"$TW_SHELL_REQUESTS_FD" 2>/dev/null || true
}
on_signal() {  # signal
    tw_interrupted=1
    signalled=1
    # A wait for the lock ends at once.
    [ -z "$waiter" ] || kill "$waiter" 2>/dev/null || true
    if [ -n "$terminal" ]; then request "$1"; else pass_on; fi
}
# Whatever ends this script, a run ended before its program started says
# so, once.
on_exit() {
    [ -n "$run" ] && [ -n "$signalled" ] && { [ -n "$stopped" ] || [ -z "$command" ]; } || return 0
    ! declare -F tw_log >/dev/null || tw_log "$TW_RUN_STOPPED_EARLY"
}
# A shell starts a background command with SIGINT ignored, and a signal
# ignored from the start cannot be trapped: this script then starts itself
# again with SIGINT back, so that SIGINT ends the command also then. That
# comes before any trap: a signal that a trap took here would be forgotten
# by the new start, and the run would go on (bash, as it sets the trap on
# EXIT, even catches SIGINT for a moment although it was ignored).
! ignores_sigint $$ || exec env --default-signal=INT "${BASH_SOURCE[0]}" "$@"

terminal=
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM
trap 'on_signal HUP' HUP
trap on_exit EXIT

build_tree=
while true; do
    case "${1:-}" in
        --build-tree) build_tree=1 ;;
        --terminal) terminal=1 ;;
        --run) run=1 ;;
        *) break ;;
    esac
    shift
done

# Until the command has started, this script starts no process in the
# foreground: bash, while it waits for one, takes a trapped signal for
# answered when that process ends normally (as one does that did not get the
# signal, sent to this script alone), and would never run the trap. They run
# in the background, waited for; a signal ends this script then. What may
# take a while is bound to this script's process, so that it ends with it.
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

# The fetch of the init removes its work folder as it ends: a signal ends
# it (the trap's SIGTERM to the waiter), and it is waited for, so that the
# command ends only once nothing of it is left; it takes a moment.
if [ ! -x "$TW_INIT" ]; then
    setpriv --pdeathsig KILL "$apart_dir/init.sh" &
    waiter=$!
    [ -z "$signalled" ] || kill "$waiter" 2>/dev/null || true
    tw_wait "$waiter"
    waiter=
    [ -z "$signalled" ] || exit 130
    [ "$tw_status" = 0 ] || exit 1
fi
waited mkdir -p "$TW_BUILD"
if [ -n "$build_tree" ]; then
    exec 9>>"$TW_BUILD/.tickwell.lock"
    if ! waited flock -n 9; then
        tw_log "another ./tickwell command is using $TW_BUILD; waiting for it to end"
        # Waited for in the background, so that a signal ends the wait at
        # once (the trap ends the waiting flock; one that came while it
        # started is seen here).
        setpriv --pdeathsig KILL flock 9 &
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

# The namespace: its unshare dies with this script (setpriv), and its init
# with the unshare (--kill-child), which waits for it; the init's end waits
# for every other process of the namespace to end. INT, TERM and HUP are
# blocked from here until the init starts the command: the init gets them
# blocked (and so keeps each one that comes before it collects them), the
# unshare never acts on them, and the init gives its child every signal
# unblocked and at its default. A fresh /proc shows the namespace's own
# processes; inside the build root (a test of the commands runs them there)
# the mounts are private already, and the root folder is no mount point,
# which a change of propagation needs.
propagation=private
[ ! -e /.tickwell-root-ready ] || propagation=unchanged
first=("$TW_INIT")
if [ -n "$terminal" ]; then
    # The init leaves its child in this job's process group and passes on
    # nothing: what reaches the job reaches the command itself (through
    # scripts/job.py, which answers each signal once).
    first+=(--single-child)
    for ((signal = 1; signal <= 31; signal++)); do
        first+=(--rewrite "$signal:0")
    done
    # The shell command runs under scripts/job.py, which starts with the
    # signals it passes on ignored until it answers them: one that comes
    # before was written on its pipe too, and is passed on from there.
    printf -v shell_command %q "$2"
    set -- "$1" "exec env --ignore-signal=INT,QUIT,TERM,HUP python3 scripts/job.py bash -c $shell_command"
    # The pipe of the requests: read and written through one descriptor,
    # so that no write to it can fail while this script runs.
    eval "exec $TW_SHELL_REQUESTS_FD<> <(:)"
    export TW_SHELL_REQUESTS=$TW_SHELL_REQUESTS_FD
    trap 'on_signal QUIT' QUIT
fi
set -- env --default-signal=INT,TERM,HUP --block-signal=INT,TERM,HUP \
    setpriv --pdeathsig KILL -- \
    unshare --pid --fork --kill-child --mount-proc --propagation "$propagation" -- \
    "${first[@]}" -- "$@"
# Nothing has been started yet: a signal so far ends this script here.
[ -z "$signalled" ] || exit 130
if [ -n "$terminal" ]; then
    # In this process group, with the terminal as its input (a background
    # command's would be /dev/null).
    "$@" <&0 &
else
    # setsid does not fork here (a background child leads no process
    # group), so the session's id is the command's process id.
    setsid "$@" </dev/null &
fi
command=$!
# A signal that came while it starts is passed on once it can take it.
if [ -n "$terminal" ]; then
    [ -z "$requested" ] || request "$requested"
elif [ -n "$signalled" ]; then
    pass_on
fi
tw_wait "$command"
stop_passing
[ -z "$stopped" ] || exit 130
exit "$tw_status"
