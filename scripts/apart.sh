#!/usr/bin/env bash
# Runs a command in a process namespace of its own, apart from the terminal
# (in a session of its own), and waits for it; ends with the command's exit
# code. Everything the command starts lives in that namespace, whose first
# process, its init, is Debian's tini (scripts/init.sh puts it into the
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
# With --terminal (./tickwell shell) the command keeps the terminal: its
# input, its session, the terminal's foreground while this job has it (so
# Ctrl-C there reaches the command as it would reach any program) and the
# job control of the shell that started this script (see watch_terminal),
# and a signal sent to this script is passed on as it came, once, as to any
# program (an interactive shell ignores SIGINT and SIGTERM).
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
# and again every half second until the command has ended (with --terminal,
# or to a run whose program's script has taken Ctrl-C over, once). Runs in the background, one at a time: a newer signal replaces the
# one passing.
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
passing=INT
pass_on() {
    [ -n "$command" ] || return 0
    local once=$terminal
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
    passes "$passing" "$once" &
    passer=$!
}
on_signal() {  # signal
    tw_interrupted=1
    signalled=1
    [ -z "$terminal" ] || passing=$1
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
# With --terminal, on this process's controlling terminal, the command is
# a part of this job as a program started from a shell is. The init puts
# the command into a process group of its own (whose leader is the init's
# child), and would make that group the terminal's foreground by itself,
# also from the background (it ignores SIGTTOU), taking the terminal from
# the shell that started this job: its input is therefore not the terminal,
# which the command gets on descriptor 7 instead, moved back to its input
# by its first step. The namespace's first processes (the init among them)
# are in a process group of their own too, so that the init does not pass
# on what the job gets as a whole: a continued command would find the
# terminal still the job's, and a shell continues a job only once it has
# given it the terminal. This watcher, one of the job's processes, does
# for the command what a shell does for a job, looking ten times a second:
# - While this job has the terminal and the command runs, the command's
#   group gets it (or the group of the command's that had it last, an
#   inner shell's say): at the start, and when the job is brought to the
#   foreground. A command stopped for want of it (SIGTTIN, SIGTTOU before
#   it had it) is continued.
# - When the command's group stops otherwise (Ctrl-Z, a read in the
#   background), the whole job is stopped (SIGTSTP to its process group,
#   this watcher with it), as the terminal stops a job, so that the shell
#   that started it takes the terminal back and says so.
# - When the job is continued (fg, bg; this watcher goes on then, or at
#   once when nobody could continue its group, which the kernel does not
#   stop), the command's group gets the terminal if the job has it, and is
#   continued.
# A stop of the job that comes from elsewhere reaches the command through
# this script (on_stop). Past its start, the only process the watcher
# starts is perl's, to hand the terminal over (perl-base is on every Debian
# machine): with SIGTTOU at its default, so that from the background it is
# stopped and takes nothing. It answers no signal but SIGCONT: this script
# answers them, and the command may still need continuing after a SIGHUP.
terminal_watcher=
# Whether the command's group is still the one found (its leader the
# init's child), and its leader's state (T: stopped) in leader_state.
command_group_stands() {
    local stat
    read -r stat 2>/dev/null <"/proc/$leader/stat" || return 1
    set -- ${stat##*) }
    [ "$1" != Z ] && [ "$2" = "$init" ] && [ "$3" = "$leader" ] || return 1
    leader_state=$1
}
# This job's process group and the terminal's foreground group (false
# when this script has gone).
terminal_groups() {
    local stat
    read -r stat 2>/dev/null <"/proc/$$/stat" || return 1
    set -- ${stat##*) }
    job_group=$3
    foreground=$6
}
give_terminal() {  # group...: the first that can take it
    perl -MPOSIX -e '$SIG{TTOU} = "DEFAULT"; exit 1 if POSIX::tcgetpgrp(0) != getpgrp;
        POSIX::tcsetpgrp(0, $_) and exit 0 for @ARGV; exit 1' "$@" || true
}
watch_terminal() {
    local nap holder continued= leader_state job_group foreground
    trap '' INT TERM HUP
    trap continued=1 CONT
    # A pipe that nobody writes, to sleep on without a process.
    exec {nap}<> <(:)
    until ready; do
        read -r -t 0.05 -u "$nap" || true
    done
    holder=$leader
    while true; do
        if [ -n "$continued" ]; then
            continued=
            terminal_groups || return 0
            [ "$foreground" != "$job_group" ] || give_terminal "$holder" "$leader"
            kill -CONT -- "-$leader" 2>/dev/null || true
        fi
        command_group_stands && terminal_groups || return 0
        # Continued while it looked: what it saw may be stale.
        [ -z "$continued" ] || continue
        # The group of the command's that has the terminal gets it back.
        [ ! "/proc/$foreground/ns/pid" -ef "/proc/$leader/ns/pid" ] || holder=$foreground
        if [ "$leader_state" = T ] && [ "$foreground" = "$job_group" ]; then
            give_terminal "$holder" "$leader"
            kill -CONT -- "-$leader" 2>/dev/null || true
        elif [ "$leader_state" = T ]; then
            kill -TSTP 0 || true
            continued=1
            continue
        elif [ "$foreground" = "$job_group" ]; then
            give_terminal "$holder" "$leader"
        fi
        read -r -t 0.1 -u "$nap" || true
    done
}
# Whether this job's process group is orphaned: no process of it has its
# parent in another group of its session (the shell that started it has
# gone, or it is the first program of its terminal's session). The kernel
# does not stop such a group on SIGTSTP, since nobody could continue it.
job_orphaned() {
    local pid=$$ stat group session
    read -r stat <"/proc/$pid/stat" || return 0
    set -- ${stat##*) }
    group=$3 session=$4
    while true; do
        read -r stat 2>/dev/null <"/proc/$2/stat" || return 0
        set -- ${stat##*) }
        [ "$4" = "$session" ] || return 0
        [ "$3" = "$group" ] || return 1
    done
}
# A SIGTSTP to this job (kill -TSTP %1, Ctrl-Z before the command has the
# terminal, one to this process alone, or the watcher's when the command
# stopped): the command's group stops too, then this process, as it would
# have; the watcher continues the command once the job is continued. Not
# in a job that the kernel would not stop. When another group of the
# command's has the terminal (an inner shell, or a job of it), the stop is
# that group's, as Ctrl-Z would be: an inner shell ignores it, a job of it
# stops and the inner shell takes the terminal back; this job goes on.
on_stop() {
    local group
    tw_interrupted=1
    ! job_orphaned || return 0
    if ready && terminal_groups; then
        group=$leader
        [ ! "/proc/$foreground/ns/pid" -ef "/proc/$leader/ns/pid" ] || group=$foreground
        kill -TSTP -- "-$group" 2>/dev/null || true
        if [ "$group" != "$leader" ]; then
            kill -CONT 0
            return 0
        fi
    fi
    trap - TSTP
    kill -TSTP $$
    trap on_stop TSTP
}
stop_watching() {
    [ -n "$terminal_watcher" ] || return 0
    kill -KILL "$terminal_watcher" 2>/dev/null || true
    wait "$terminal_watcher" 2>/dev/null || true
    terminal_watcher=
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
# blocked from here until the command's own start gives them their defaults
# back: the init gets them blocked (and so keeps each one that comes before
# it collects them), the unshare never acts on them. A fresh /proc shows
# the namespace's own processes; inside the build root (a test of the
# commands runs them there) the mounts are private already, and the root
# folder is no mount point, which a change of propagation needs.
propagation=private
[ ! -e /.tickwell-root-ready ] || propagation=unchanged
# With --terminal the command's first step takes the terminal as its input,
# and on this process's controlling terminal the namespace's first
# processes get a process group of their own (see watch_terminal).
[ -z "$terminal" ] || set -- sh -c 'exec "$@" <&7 7<&-' sh "$@"
watching=
if [ -n "$terminal" ] && [ -t 0 ] && waited perl -MPOSIX -e 'exit(POSIX::tcgetpgrp(3) < 0)' 3<&0; then
    watching=1
fi
set -- env --default-signal=INT,TERM,HUP --block-signal=INT,TERM,HUP \
    setpriv --pdeathsig KILL -- \
    unshare --pid --fork --kill-child --mount-proc --propagation "$propagation" -- \
    env TINI_VERBOSITY=0 "$TW_INIT" -g -- \
    env -u TINI_VERBOSITY --default-signal=INT,TERM,HUP "$@"
[ -z "$watching" ] || set -- perl -e 'setpgrp; exec { $ARGV[0] } @ARGV or die "$ARGV[0]: $!\n"' "$@"
# Nothing has been started yet: a signal so far ends this script here.
[ -z "$signalled" ] || exit 130
if [ -n "$terminal" ]; then
    [ -z "$watching" ] || trap on_stop TSTP
    # The terminal goes to the command on descriptor 7; a background
    # command's input would be /dev/null.
    "$@" 7<&0 </dev/null &
else
    # setsid does not fork here (a background child leads no process
    # group), so the session's id is the command's process id.
    setsid "$@" </dev/null &
fi
command=$!
if [ -n "$watching" ]; then
    watch_terminal <&0 &
    terminal_watcher=$!
fi
# A signal that came while it starts is passed on once it can take it.
[ -z "$signalled" ] || pass_on
tw_wait "$command"
stop_watching
stop_passing
[ -z "$stopped" ] || exit 130
exit "$tw_status"
