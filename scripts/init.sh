#!/usr/bin/env bash
# Puts the init of the commands' process namespaces (scripts/apart.sh) into
# the cache: Debian's dumb-init, fetched with this machine's own apt from
# the mirror of its apt sources and unpacked, not installed.
# Runs on the machine itself, before the build root exists (the root then
# finds it in the cache, bound inside); once per cache.
# It runs before the command's process namespace exists, which would end
# what a command leaves, so it ends what it started itself: SIGTERM or
# SIGHUP (scripts/apart.sh passes a Ctrl-C on as SIGTERM, and waits for this
# script to end) ends its steps at once and removes its work folder in the
# cache. Killed outright (with its ./tickwell), its steps end with it, and
# the next fetch removes its work folder: whoever holds the fetch's lock
# finds, beside its own, only the work folders of fetches that have ended.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ -x "$TW_INIT" ] && exit 0
[ "$(id -u)" = 0 ] || tw_die "the commands need root rights (namespaces, debootstrap, chroot)"

# What may take a while runs in the background, in a session of its own and
# bound to this script's process, and is waited for: bash runs a trap only
# once the command in the foreground has ended, and a signal is answered at
# once here. The steps hold the lock's descriptor too, so that the lock is
# free only once none of them is left.
locked=
end_steps() {
    local f stat pid
    # This script's own processes: its children, and what each started in
    # its session. The child first, so that it starts nothing more.
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        pid=${stat%% *}
        set -- ${stat##*) }
        [ "$2" = $$ ] || continue
        kill -KILL "$pid" 2>/dev/null || true
        kill -KILL -- "-$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
cleanup() {
    trap '' INT TERM HUP
    end_steps
    [ -z "$locked" ] || rm -rf "$TW_CACHE"/init-work.*
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
step() {
    setsid setpriv --pdeathsig KILL -- "$@" </dev/null &
    wait $!
}

mkdir -p "$TW_CACHE"
exec 7>"$TW_CACHE/init.lock"
step flock 7
locked=1
# Work folders of fetches that have ended without removing theirs (killed
# outright): none of them runs while this one holds the lock.
rm -rf "$TW_CACHE"/init-work.*
[ -x "$TW_INIT" ] && exit 0

tw_log "fetching Debian's dumb-init into $TW_CACHE (the init of each command's process namespace)"
work=$(mktemp -d "$TW_CACHE/init-work.XXXXXX")
cd "$work"
# apt's download user may not reach this folder; the download is checked
# against the signed package lists all the same.
fetch() { step apt-get download -qq -o APT::Sandbox::User=root dumb-init >"$work/apt.log" 2>&1; }
if ! fetch; then
    step apt-get update -qq >"$work/apt.log" 2>&1 && fetch ||
        { cat "$work/apt.log" >&2; tw_die "Debian's dumb-init could not be fetched with this machine's apt"; }
fi
step dpkg-deb -x dumb-init_*.deb unpacked
[ -x unpacked/usr/bin/dumb-init ] || tw_die "Debian's dumb-init package has no usr/bin/dumb-init"
mkdir -p "${TW_INIT%/*}"
cp unpacked/usr/bin/dumb-init "$TW_INIT.new"
# The work folder goes first: this script may be killed outright at any
# moment, and once dumb-init is there no init.sh runs again.
cd /
rm -rf "$work"
mv "$TW_INIT.new" "$TW_INIT"
