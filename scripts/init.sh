#!/usr/bin/env bash
# Puts the init of the commands' process namespaces (scripts/apart.sh) into
# the cache: Debian's tini, its static build, fetched with this machine's
# own apt from the mirror of its apt sources and unpacked, not installed.
# Runs on the machine itself, before the build root exists (the root then
# finds it in the cache, bound inside); once per cache.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[ -x "$TW_INIT" ] && exit 0
[ "$(id -u)" = 0 ] || tw_die "the commands need root rights (namespaces, debootstrap, chroot)"
mkdir -p "$TW_CACHE"
exec 7>"$TW_CACHE/init.lock"
flock 7
[ -x "$TW_INIT" ] && exit 0

tw_log "fetching Debian's tini into $TW_CACHE (the init of each command's process namespace)"
work=$(mktemp -d "$TW_CACHE/init-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# apt's download user may not reach this folder; the download is checked
# against the signed package lists all the same.
fetch() { apt-get download -qq -o APT::Sandbox::User=root tini >"$work/apt.log" 2>&1; }
if ! fetch; then
    apt-get update -qq >"$work/apt.log" 2>&1 && fetch ||
        { cat "$work/apt.log" >&2; tw_die "Debian's tini could not be fetched with this machine's apt"; }
fi
dpkg-deb -x tini_*.deb unpacked
[ -x unpacked/usr/bin/tini-static ] || tw_die "Debian's tini package has no usr/bin/tini-static"
mkdir -p "${TW_INIT%/*}"
cp unpacked/usr/bin/tini-static "$TW_INIT.new"
mv "$TW_INIT.new" "$TW_INIT"
