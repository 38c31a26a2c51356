#!/usr/bin/env bash
# Runs a command inside the build root: a private mount namespace, so no
# mount outlives the command, with the checkout and the cache bound at their
# own absolute paths, so build trees stay valid inside and outside.
#   scripts/enter.sh 'shell command'
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$TW_REPO/scripts/make-root.sh"
root=$(tw_root_dir)
mkdir -p "$TW_CACHE"

export TW_REPO TW_CACHE TW_BUILD
exec unshare --mount --fork bash -c '
    set -e
    r="$1"; shift
    mount -t proc proc "$r/proc"
    mount --rbind /dev "$r/dev"
    mkdir -p "$r$TW_REPO" "$r$TW_CACHE"
    mount --bind "$TW_REPO" "$r$TW_REPO"
    mount --bind "$TW_CACHE" "$r$TW_CACHE"
    case "$TW_BUILD" in
        "$TW_REPO"/*) ;;  # inside the checkout: already bound
        *) mkdir -p "$TW_BUILD" "$r$TW_BUILD"; mount --bind "$TW_BUILD" "$r$TW_BUILD" ;;
    esac
    exec chroot "$r" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        TW_REPO="$TW_REPO" TW_CACHE="$TW_CACHE" TW_BUILD="$TW_BUILD" \
        TICKWELL_JOBS="${TICKWELL_JOBS:-}" \
        bash -c "cd \"\$TW_REPO\" && $*"
' tickwell-root "$root" "$@"
