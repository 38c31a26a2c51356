# Shared settings of the project's scripts. Sourced, not run.
set -euo pipefail

TW_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
TW_CACHE=${TW_CACHE:-${TICKWELL_CACHE:-/var/cache/tickwell}}
TW_BUILD=${TW_BUILD:-${TICKWELL_BUILD:-$TW_REPO/build}}

tw_log() { printf '[tickwell] %s\n' "$*" >&2; }
tw_die() { printf '[tickwell] error: %s\n' "$*" >&2; exit 1; }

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
