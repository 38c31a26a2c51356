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
#   scripts/apart.sh [--lock FILE] command [args...]
# A shell starts a background command with SIGINT ignored, and a signal
# ignored from the start cannot be trapped: this script starts itself again
# with SIGINT back, so that SIGINT ends the command also then.
if [ -z "${TW_APART_SIGINT:-}" ]; then
    TW_APART_SIGINT=1 exec env --default-signal=INT "$0" "$@"
fi
unset TW_APART_SIGINT
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${1:-}" = --lock ]; then
    lock=$2
    shift 2
    exec 9>>"$lock"
    if ! flock -n 9; then
        tw_log "another ./tickwell command is using $(dirname "$lock"); waiting for it to end"
        flock 9
    fi
fi

# Started in the background, the command would ignore SIGINT as well; env
# gives it the default back. setsid does not fork here (a background child leads no
# process group), so the session's id is the command's process id.
setsid env --default-signal=INT "$@" </dev/null 9>&- &
command=$!
trap 'tw_interrupted=1; kill -INT -- "-$command" 2>/dev/null || true' INT TERM HUP
tw_wait "$command"
exit "$tw_status"
