# Sourced by the harness's script tests. Waits until the condition (a
# command) holds, polled every 50 ms: true then. False when the given
# process (the outermost of what is waited for) has ended without it, or
# when the processes that would bring it about (processor_time) have made
# no progress for two minutes, or after wait_limit seconds (600 unless
# set): only a hang takes that long, however busy the machine.
wait_until() {  # condition [outer]
    local start=$SECONDS still=$SECONDS polls=0 time last=
    until eval "$1"; do
        if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then
            eval "$1"
            return
        fi
        if ((++polls % 20 == 0)); then
            time=$(processor_time)
            [ "$time" = "$last" ] || { last=$time; still=$SECONDS; }
            ((SECONDS - still < 120 && SECONDS - start < ${wait_limit:-600})) || return 1
        fi
        sleep 0.05
    done
}

# The processor time (clock ticks) that the processes which would bring
# about what a test waits for have used: those that the test's
# progress_pids lists, when it has one, else every process it sees. Never
# the one that looks (and those given), an init of a process namespace (it
# only waits: the test's own shell, a command's init, a sandbox's first
# process) or a batch process (the sandboxes' stall watch and its
# debugger: their own work is no progress of what they watch).
processor_time() {  # [pid to leave out...]
    local f stat pid ticks=0 key value init
    local -A out=([$BASHPID]=1)
    for pid in "$@"; do out[$pid]=1; done
    if declare -F progress_pids >/dev/null; then
        set -- $(progress_pids)
        set -- "${@/#//proc/}"
        set -- "${@/%//stat}"
    else
        set -- /proc/[0-9]*/stat
    fi
    for f in "$@"; do
        # The whole file: a process's name may hold a line's end.
        stat=
        { read -r -d '' stat <"$f"; } 2>/dev/null
        pid=${stat%% *}
        [ -n "$pid" ] && [ -z "${out[$pid]:-}" ] || continue
        set -- ${stat##*) }
        (($# >= 39)) || continue
        # Field 41 of the file, the scheduling policy: 3 is SCHED_BATCH.
        [ "${39:-}" != 3 ] || continue
        # The last of its ids is the one in its own process namespace.
        init=
        while read -r key value; do
            [ "$key" = NSpid: ] || continue
            [ "${value##*[[:space:]]}" != 1 ] || init=1
            break
        done 2>/dev/null <"/proc/$pid/status"
        [ -z "$init" ] || continue
        ticks=$((ticks + ${12} + ${13}))
    done
    echo "$ticks"
}
