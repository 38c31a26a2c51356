# Sourced by the harness's script tests. Waits until the condition (a
# command) holds, polled every 50 ms: true then. False when the given
# process (the outermost of what is waited for) has ended without it, or
# when the processes that would bring it about (processor_time, which the
# test defines: their processor time in clock ticks) have made no progress
# for two minutes, or after wait_limit seconds (600 unless set): only a
# hang takes that long, however busy the machine.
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
