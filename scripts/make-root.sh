#!/usr/bin/env bash
# Makes the Debian 13 build and test root, or reuses the cached one.
# Prints nothing on success but log lines on stderr; the root's path is
# given by tw_root_dir.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ "$(id -u)" = 0 ] || tw_die "the build root needs root rights (debootstrap, chroot)"
mkdir -p "$TW_CACHE"
root=$(tw_root_dir)

exec 9>"$TW_CACHE/root.lock"
flock 9
[ -f "$root/.tickwell-root-ready" ] && exit 0

if ! command -v debootstrap >/dev/null 2>&1; then
    tw_log "installing debootstrap on the host"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

mirror=$(tw_mirror)
tmp="$root.tmp"
rm -rf "$tmp"
tw_log "making the Debian 13 root in $root (a few minutes)"
debootstrap --variant=minbase trixie "$tmp" "$mirror" >"$TW_CACHE/debootstrap.log" 2>&1 \
    || { tail -n 30 "$TW_CACHE/debootstrap.log" >&2; tw_die "debootstrap failed"; }

# Sources: trixie for the tools; bookworm's source packages for the
# libraries that are cross-built (the mirror serves every one of those).
cat >"$tmp/etc/apt/sources.list" <<SRC
deb $mirror trixie main
deb-src $mirror bookworm main
SRC
cp /etc/resolv.conf "$tmp/etc/resolv.conf" 2>/dev/null || true
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' >"$tmp/etc/apt/apt.conf.d/90tickwell"

packages=$(grep -v '^#' "$TW_REPO/scripts/root-packages.txt" | tr '\n' ' ')
unshare --mount --fork sh -c "
    mount -t proc proc '$tmp/proc' &&
    mount --rbind /dev '$tmp/dev' &&
    chroot '$tmp' sh -c 'export DEBIAN_FRONTEND=noninteractive &&
        apt-get update -qq &&
        apt-get install -y -qq $packages &&
        apt-get clean'
" >"$TW_CACHE/root-packages.log" 2>&1 \
    || { tail -n 30 "$TW_CACHE/root-packages.log" >&2; tw_die "installing the root's packages failed"; }

touch "$tmp/.tickwell-root-ready"
mv "$tmp" "$root"
# Older roots (other package lists) are left for the user to remove; say so.
for old in "$TW_CACHE"/root-*; do
    [ "$old" = "$root" ] || [ ! -d "$old" ] || tw_log "an older root is still cached: $old"
done
tw_log "root ready"
