#!/usr/bin/env bash
# Runs a command inside the build root: a private mount namespace, so no
# mount outlives the command, with the checkout and the cache bound at their
# own absolute paths, so build trees stay valid inside and outside.
# ./tickwell starts it through scripts/apart.sh, in the command's process
# namespace (for the commands that use the build tree apart from the
# terminal, holding the build tree's lock), so that Ctrl-C ends the root's
# making as it ends the rest, and nothing of it outlives ./tickwell.
# Of the environment, the command sees only what the root's commands use:
# the folders, the jobs, the size of the tests' in-memory layers, the run's
# Ctrl-C hand-over and ./tickwell shell's pipe of requests (descriptors it
# inherits), the run's display, and the
# harness's Wine folder and the run's folder and build choice, which a test
# of the run gives its runs (scripts/harness.sh, scripts/run.sh).
#   scripts/enter.sh 'shell command'
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$TW_REPO/scripts/make-root.sh"
root=$(tw_root_dir)
mkdir -p "$TW_CACHE"

export TW_REPO TW_CACHE TW_BUILD
# Entered again from inside the root (a test of the run does), whose mounts
# are private already: there the root folder is no mount point, which a
# change of propagation needs.
propagation=private
[ ! / -ef "$root" ] || propagation=unchanged
# No process of its own stays behind to wait (no fork): each step takes the
# place of the one before, down to the command, which so is the child of
# the command's init. A job of the terminal (./tickwell shell) gets the
# SIGHUP of a closing terminal as a whole, and a process in between would
# end on it before the command could answer it.
exec unshare --mount --propagation "$propagation" bash -c '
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
    # The user'"'"'s X display for a run: its sockets and its authority file.
    xauthority=
    if [ -n "${TW_HOST_DISPLAY:-}" ]; then
        if [ -d /tmp/.X11-unix ]; then
            mkdir -p "$r/tmp/.X11-unix"
            mount --bind /tmp/.X11-unix "$r/tmp/.X11-unix"
        fi
        if [ -f "${TW_HOST_XAUTHORITY:-}" ]; then
            xauthority=/root/.Xauthority-host
            : >"$r$xauthority"
            mount --bind "$TW_HOST_XAUTHORITY" "$r$xauthority"
        fi
    fi
    exec chroot "$r" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        TW_REPO="$TW_REPO" TW_CACHE="$TW_CACHE" TW_BUILD="$TW_BUILD" \
        TICKWELL_JOBS="${TICKWELL_JOBS:-}" TICKWELL_SANDBOX_LAYER_SIZE="${TICKWELL_SANDBOX_LAYER_SIZE:-}" \
        TW_CTRL_C_TOKEN="${TW_CTRL_C_TOKEN:-}" TW_SHELL_REQUESTS="${TW_SHELL_REQUESTS:-}" \
        TW_HOST_DISPLAY="${TW_HOST_DISPLAY:-}" TW_HOST_XAUTHORITY="$xauthority" \
        TW_WINE_DIR="${TW_WINE_DIR:-}" TW_RUN_DIR="${TW_RUN_DIR:-}" TW_RUN_NO_BUILD="${TW_RUN_NO_BUILD:-}" \
        TW_RUN_END_GRACE="${TW_RUN_END_GRACE:-}" \
        bash -c "cd \"\$TW_REPO\" && $*"
' tickwell-root "$root" "$@"
