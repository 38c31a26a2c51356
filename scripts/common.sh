# Shared settings of the project's scripts. Sourced, not run.
set -euo pipefail

# The checkout, found without starting a process: scripts/apart.sh sources
# this before the command it runs has started, and bash, while it waits for
# a process in the foreground, takes a trapped signal for answered when that
# process ends normally (it would lose a SIGINT sent to it alone).
tw_dir=${BASH_SOURCE[0]%/*}
[ "$tw_dir" != "${BASH_SOURCE[0]}" ] || tw_dir=.
pushd "$tw_dir/.." >/dev/null
TW_REPO=$PWD
popd >/dev/null
unset tw_dir
TW_CACHE=${TW_CACHE:-${TICKWELL_CACHE:-/var/cache/tickwell}}
TW_BUILD=${TW_BUILD:-${TICKWELL_BUILD:-$TW_REPO/build}}

# The init of the process namespace that each ./tickwell command runs in
# (scripts/apart.sh): Debian's dumb-init, which scripts/init.sh puts into
# the cache (the build root reaches it there).
TW_INIT="$TW_CACHE/init/dumb-init"

# A folder that a process holds a lock on for its life (and the processes
# that inherit the descriptor, for theirs): a test harness's, a sandbox's.
# A sweep removes such a folder only when it can take the lock, so that
# whoever looks, from whichever process namespace, tells a live one from
# one whose owner has ended. The folder is made from a mktemp template and
# locked on a new descriptor; a sweep that took the lock of the folder just
# made, before it was locked here, may have removed it (before it could be
# opened, or after): then another is made.
tw_locked_folder() {  # template; sets tw_folder and tw_folder_lock
    while true; do
        tw_folder=$(mktemp -d "$1") || return 1
        if ! { exec {tw_folder_lock}<"$tw_folder"; } 2>/dev/null; then
            [ ! -e "$tw_folder" ] || { rmdir "$tw_folder" 2>/dev/null; return 1; }
            continue
        fi
        flock "$tw_folder_lock" || { exec {tw_folder_lock}<&-; return 1; }
        [ "$tw_folder" -ef "/proc/self/fd/$tw_folder_lock" ] && return 0
        exec {tw_folder_lock}<&-
    done
}
# Whether nothing holds the folder's lock: its owner has ended. With a
# command, the command runs while the lock is held here (a sweep removes
# the folder so, and nobody can take it meanwhile).
tw_folder_free() {  # folder [command args...]
    local lock rc=0
    { exec {lock}<"$1"; } 2>/dev/null || return 1
    if flock -n "$lock"; then
        shift
        [ $# = 0 ] || "$@" || rc=$?
    else
        rc=1
    fi
    exec {lock}<&-
    return "$rc"
}

# The descriptor on which a run's processes hold the pipe of its Ctrl-C
# hand-over (scripts/apart.sh): it holds one "x", and whoever reads it
# first has the run's Ctrl-C. Every later read finds something else. Each
# process reads it once, straight into tw_ctrl_c_byte: a trap, which runs
# between commands, never finds the byte read and not yet known.
TW_CTRL_C_FD=8
tw_ctrl_c_byte=
tw_take_ctrl_c() {  # [descriptor]
    [ -n "$tw_ctrl_c_byte" ] || read -r -N 1 -u "${1:-$TW_CTRL_C_FD}" tw_ctrl_c_byte || true
    [ "$tw_ctrl_c_byte" = x ]
}

# The descriptor on which ./tickwell shell's processes hold the pipe on
# which scripts/apart.sh names the signals sent to ./tickwell alone, for
# scripts/job.py to pass on.
TW_SHELL_REQUESTS_FD=6

# What a run says when Ctrl-C comes before the program has started.
TW_RUN_STOPPED_EARLY="interrupted before the program started: what the run had started is taken down; the run ends with 130"

# A line that cannot be written (the terminal has gone: a closed window, a
# dropped connection) is lost, and the script goes on: a run still asks its
# program to quit and takes Wine down in order.
tw_log() { printf '[tickwell] %s\n' "$*" >&2 2>/dev/null || true; }
tw_die() { printf '[tickwell] error: %s\n' "$*" >&2 2>/dev/null || true; exit 1; }

# Waits for a background process of this shell to end, also while traps
# answer signals meanwhile (each such trap sets tw_interrupted=1), and puts
# its exit code in tw_status. A wait cut short by a signal has not collected
# the process's end, so it waits again; one that had collected it just before
# the signal came answers 127 the second time, and the code it gave stands.
tw_wait() {
    local rc
    tw_status=
    while true; do
        tw_interrupted=
        wait "$1" && rc=0 || rc=$?
        [ "$rc" = 127 ] && [ -n "$tw_status" ] && return 0
        tw_status=$rc
        [ -z "$tw_interrupted" ] && return 0
    done
}

# The exit status of a program started through build/tools/ProgramEnd.exe,
# the reading end of whose channel (a pipe that only the tool writes into)
# is on the descriptor: the exit code Windows has for it, as Wine gives such
# a code to Linux (its low byte, but 1 for a code that is not 0 and whose
# low byte is), once its Linux process has ended with the status given. The
# tool writes that line before it ends, so it is there when the process has
# been waited for, unless the tool was killed first (Wine taken down): the
# status given stands then.
tw_program_end_status() {  # descriptor linux-status
    local line code=$2
    if read -r -t 1 -u "$1" line && [[ "$line" =~ ^exit\ code\ ([0-9]+)$ ]]; then
        code=${BASH_REMATCH[1]}
        ((code == 0 || code & 255)) || code=1
        code=$((code & 255))
    fi
    echo "$code"
}

# The Debian mirror this machine already uses, read from its apt sources, so
# that no registry address is ever written into the repository.
tw_mirror() {
    if [ -n "${TICKWELL_MIRROR:-}" ]; then echo "$TICKWELL_MIRROR"; return; fi
    local f uri
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        uri=$(awk '
            /^[ \t]*$/ { if (u != "" && s !~ /security/ && s != "") { print u; exit } u=""; s=""; next }
            /^URIs:/   { u=$2 }
            /^Suites:/ { s=$0 }
            END        { if (u != "" && s !~ /security/ && s != "") print u }' "$f" | head -n 1)
        [ -n "$uri" ] && { echo "${uri%/}"; return; }
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp):/) { print $i; exit } }' "$f")
        [ -n "$uri" ] && { echo "${uri%/}"; return; }
    done
    tw_die "no Debian mirror found in this machine's apt sources"
}

# The root is keyed by its package list and by how it is made.
tw_root_key() {
    cat "$TW_REPO/scripts/root-packages.txt" "$TW_REPO/scripts/make-root.sh" | sha256sum | cut -c1-16
}
tw_root_dir() { echo "$TW_CACHE/root-$(tw_root_key)"; }

# The ALSA settings of a home folder whose default device appends what
# DirectSound plays to a file (emptied here) instead of a sound card.
# Every program that opens the device appends to the one file: a plain file
# device would truncate it at each open, so that programs playing at the
# same time would cut each other's output. The device writes into a pipe and
# waits, when it is closed, for the shell it started on the pipe. The copying
# cat therefore runs in the background of that shell (reading the pipe
# through fd 3: a background command's own input is /dev/null): a program
# started while the device is open inherits the pipe's writing end, so that a
# cat waited for would end only with that program, and closing the device
# would wait as long (a wallpaper that restarts itself would never end).
tw_sound_device() {  # home-folder output-file
    : >"$2"
    cat >"$1/.asoundrc" <<ASOUND
pcm.!default {
    type plug
    slave.pcm { type file slave.pcm "null" file "|exec 3<&0; cat <&3 >>'$2' 2>/dev/null 3<&- &" format "raw" }
}
ASOUND
}
