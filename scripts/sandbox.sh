#!/usr/bin/env bash
# Runs one Windows program under Wine in a sandbox of its own, so that tests
# share nothing: a Wine prefix that is a copy-on-write layer over the
# harness's template (so a Wine server of its own, with its own registry,
# named kernel objects and files in the prefix), a virtual display of its own
# (its own foreground window and focus) and a sound device file of its own
# (TW_SOUND_OUT). What the program changes reaches no other test, and what
# another test changes never reaches it. The sandbox is a mount and process
# namespace of its own: when the program has ended, everything it started
# (Wine's server and background processes, the display) ends with it, and the
# layer is unmounted; also when the sandbox is killed. Its folder, in the
# folder of the harness of the tests (TW_SANDBOX_HARNESS), is locked while
# the sandbox runs (its processes inherit the lock); it is then removed when
# the program succeeded, and else kept until the next test run (and named):
# also when the sandbox was killed outright with this script (CTest's
# time-out kills the test's whole process tree at once), which the harness
# finds at its end by the folder's free lock. The layer's files are in the
# folder's upper/, or, when the folder's filesystem cannot hold an overlay's
# upper layer (an overlay itself: a checkout inside a container), in
# memory: a tmpfs of the sandbox's own under TW_SANDBOX_LAYERS, at most
# TICKWELL_SANDBOX_LAYER_SIZE (1g unless set), from where those of a kept
# folder are copied into its upper/; a layer that has filled up is named
# then. Called by scripts/wine-run.sh inside the harness of the tests
# (scripts/harness.sh --tests). Runs inside the root.
#   scripts/sandbox.sh program.exe [args...]
# For the harness of the tests itself (TW_SANDBOX_HARNESS, its folder, which
# it holds the lock of):
#   scripts/sandbox.sh --layers   prints where the layers go when not in the
#                                 folders (a folder in a tmpfs it mounts in
#                                 the caller's mount namespace, which says
#                                 so once)
#   scripts/sandbox.sh --sweep    keeps the folders of this harness's
#                                 sandboxes that are left (their program did
#                                 not succeed), and removes the folders of
#                                 the harnesses whose lock is free
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
: "${TW_SANDBOXES:?run the tests through scripts/test.sh}"
: "${TW_SANDBOX_TEMPLATE:?run the tests through scripts/test.sh}"

harness=${TW_SANDBOX_HARNESS:-}
[ -n "$harness" ] && [ -d "$harness" ] || tw_die "sandbox.sh: no folder of a harness of the tests (TW_SANDBOX_HARNESS: ${harness:-unset})"

# The bound of an in-memory layer, as tmpfs takes it.
# The bound of an in-memory layer, as tmpfs takes it: a number of bytes the
# kernel holds as written (a larger one wraps round, to a layer without
# bound), and no less than what a test writes into its Wine prefix (the
# most seen in a whole test run was 46 MiB): a smaller one would refuse
# the writes of tests that pass.
layer_min_mib=64
layer_size() {
    local size=${TICKWELL_SANDBOX_LAYER_SIZE:-1g} digits unit=1
    if [[ "$size" =~ ^([1-9][0-9]{0,17})([kKmMgG]?)$ ]]; then
        digits=${BASH_REMATCH[1]}
        case ${BASH_REMATCH[2]} in
            k | K) unit=1024 ;;
            m | M) unit=$((1024 * 1024)) ;;
            g | G) unit=$((1024 * 1024 * 1024)) ;;
        esac
    fi
    [ -n "${digits:-}" ] && ((digits <= (2 ** 62) / unit && digits * unit >= layer_min_mib * 1024 * 1024)) ||
        tw_die "TICKWELL_SANDBOX_LAYER_SIZE wants a size such as 512m or 2g, not \"$size\""
    echo "$size"
}
# Whether a layer in memory has filled up (less than a 64th of it left):
# what the program wrote past that was refused.
layer_full() {  # layer
    local free total
    read -r free total < <(stat -f -c '%a %b' "$1" 2>/dev/null) || return 1
    ((free * 64 < total))
}
drop_layer() {  # layer
    umount "$1" 2>/dev/null || true
    rm -rf "$1"
}

# The folder of a sandbox whose program did not succeed is kept: its layer's
# files copied into its upper/ when they were kept in memory, but for what
# the program deleted (an overlay's whiteouts, device files that another
# overlay cannot hold).
keep() {  # folder
    local dir=$1 layer
    layer="${TW_SANDBOX_LAYERS:-}/$(basename "$1")"
    if [ -n "${TW_SANDBOX_LAYERS:-}" ] && [ -d "$layer" ]; then
        if layer_full "$layer"; then
            echo "sandbox: the in-memory layer of $dir is full ($(layer_size) at most): what the program wrote" \
                "into its Wine prefix past that was refused; TICKWELL_SANDBOX_LAYER_SIZE sets the bound" >&2
        fi
        mkdir -p "$dir/upper"
        (cd "$layer/upper" && find . ! -type c -print0 | tar --null --no-recursion -T - -cf -) |
            tar -C "$dir/upper" -xf - || echo "sandbox: the layer of $dir could not all be copied into it" >&2
        drop_layer "$layer"
    fi
    : >"$dir/kept"
}

# Whether an overlay can keep its upper layer in a folder; the error
# otherwise. Tried in a mount namespace that ends with the try, in a folder
# of the harness's, which its sweep removes if the try is interrupted.
holds_upper() {  # folder
    local try rc=0
    try=$(mktemp -d "$1/.try-upper.XXXXXX") ||
        { tw_upper_error="no folder can be made in $1"; return 1; }
    mkdir "$try/upper" "$try/work" "$try/merged"
    unshare --mount --propagation unchanged mount -t overlay overlay \
        -o "lowerdir=$TW_SANDBOX_TEMPLATE,upperdir=$try/upper,workdir=$try/work" "$try/merged" 2>"$try/error" || rc=$?
    tw_upper_error=$(cat "$try/error")
    rm -rf "$try"
    return "$rc"
}

# A sandbox's folder whose lock is free and that is not kept was left by a
# sandbox killed with its script (one whose script still runs holds the
# lock and keeps or removes its folder itself).
keep_killed() {  # folder
    keep "$1"
    tw_log "a sandbox was ended from outside it (a test's time-out): its folder is kept: $1"
}

case "${1:-}" in
    --layers)
        layer_size >/dev/null
        holds_upper "$harness" && exit 0
        # The folders that the sandboxes' own tmpfs are mounted on.
        layers="$TW_SANDBOXES/.layers"
        mkdir -p "$layers"
        mount -t tmpfs -o size=16m,mode=0700 tickwell-sandboxes "$layers" ||
            tw_die "the sandboxes' folder $TW_SANDBOXES cannot hold an overlay's upper layer ($tw_upper_error), and no tmpfs could be mounted for them"
        holds_upper "$layers" ||
            tw_die "neither the sandboxes' folder $TW_SANDBOXES nor a tmpfs can hold an overlay's upper layer: $tw_upper_error"
        tw_log "the sandboxes' folder $TW_SANDBOXES is on a filesystem ($(stat -f -c %T "$TW_SANDBOXES")) that cannot hold an overlay's upper layer: the sandboxes keep theirs in memory, $(layer_size) each at most (TICKWELL_SANDBOX_LAYER_SIZE), and a kept folder gets a copy of its layer"
        echo "$layers"
        exit 0 ;;
    --sweep)
        # This harness's probe, interrupted, and its sandboxes killed from
        # outside.
        rm -rf "$harness"/.try-upper.*
        for dir in "$harness"/*/; do
            dir=${dir%/}
            [ -d "$dir" ] && [ ! -e "$dir/kept" ] || continue
            tw_folder_free "$dir" keep_killed "$dir" || true
        done
        # The other harnesses that have ended. Folders of another layout
        # (none of them a harness's) are left alone.
        for dir in "$TW_SANDBOXES"/harness.*; do
            [ -d "$dir" ] && ! [ "$dir" -ef "$harness" ] || continue
            tw_folder_free "$dir" rm -rf "$dir" || true
        done
        exit 0 ;;
    --inside)
        # The first process of the sandbox's namespaces: when it ends, the
        # kernel ends every other process of the sandbox.
        dir=$2
        layer=$3
        shift 3
        mount -t overlay overlay -o "lowerdir=$TW_SANDBOX_TEMPLATE,upperdir=$layer/upper,workdir=$layer/work" "$dir/prefix"
        export WINEPREFIX="$dir/prefix" WINEARCH=win64 HOME="$dir/home"
        # Wine's menu builder writes desktop entries for programs: nothing a
        # test needs, at every start.
        export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
        # The shared home's caches and settings (the graphics driver's shader
        # cache, fontconfig's), with a sound device of the sandbox's own.
        for entry in "$TW_HOME_SHARED"/.[!.]* "$TW_HOME_SHARED"/*; do
            [ -e "$entry" ] || continue
            case "$(basename "$entry")" in .asoundrc) continue ;; esac
            ln -s "$entry" "$HOME/$(basename "$entry")"
        done
        export TW_SOUND_OUT="$dir/sound-out.raw"
        tw_sound_device "$HOME" "$TW_SOUND_OUT"

        trap 'exit 143' TERM
        trap 'exit 130' INT HUP
        Xvfb -displayfd 3 -screen 0 "${TW_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$dir/display" \
            >"$dir/xvfb.log" 2>&1 </dev/null &
        xvfb=$!
        # Waited for until it has said its display or has ended.
        while [ ! -s "$dir/display" ] && kill -0 "$xvfb" 2>/dev/null; do
            sleep 0.05
        done
        [ -s "$dir/display" ] || { cat "$dir/xvfb.log" >&2; echo "sandbox: Xvfb did not start" >&2; exit 1; }
        export DISPLAY=":$(head -n 1 "$dir/display")"
        # The server with no pipe attached.
        WINEDEBUG=-all /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
        # A renderer that stalls is recorded as it stalls (scripts/stallwatch.py),
        # in a folder that outlives the sandbox: a stall that a test waits out
        # is seen too. It ends with the sandbox. It runs as a batch process
        # (SCHED_BATCH, which its gdb inherits): it never preempts the test's
        # programs as it wakes, and the tests' waits, which take the
        # processor time of what runs for progress, know it by that and
        # leave its polling out. Not at idle priority, which a busy machine
        # may starve for seconds: reading a program's command line holds
        # that program's memory map, which its threads then wait for. Set
        # before it starts, so that it never runs otherwise: when it cannot
        # be had, the program runs without the watch.
        (
            if chrt --batch --pid 0 "$BASHPID"; then
                exec python3 "$TW_REPO/scripts/stallwatch.py" --parent $$ --report-dir "$TW_BUILD/testrun/stalls" \
                    --name "$(basename "$dir")" --quiet 120 --line-to-stderr \
                    "$WINEPREFIX/drive_c/windows/system32/Tickwell*.log" "$PWD/Tickwell*.log" "$PWD/*/Tickwell*.log"
            fi
            echo "sandbox: the stall watch could not be made a batch process: this sandbox records no stall" >&2
        ) </dev/null &
        rc=0
        /usr/lib/wine/wine64 "$@" || rc=$?
        exit "$rc" ;;
esac

# The sandbox's folder, named after the test's, locked while the sandbox
# runs.
tw_locked_folder "$harness/$(basename "$PWD").XXXXXX" || tw_die "no folder could be made in $harness"
dir=$tw_folder
layer=$dir
if [ -n "${TW_SANDBOX_LAYERS:-}" ]; then
    # A tmpfs of its own, bounded, in the harness's mount namespace: what
    # fills it fills no other sandbox's layer, and it is known full.
    layer="$TW_SANDBOX_LAYERS/$(basename "$dir")"
    mkdir -p "$layer"
    mount -t tmpfs -o "size=$(layer_size),mode=0700" tickwell-layer "$layer" ||
        { rm -rf "$dir" "$layer"; tw_die "no tmpfs could be mounted for the sandbox's layer"; }
fi
mkdir -p "$layer/upper" "$layer/work" "$dir/prefix" "$dir/home"
rc=0
# --kill-child: a sandbox whose starter is killed (a test's time-out) ends
# too. Nothing in it can pin a thread to a processor (scripts/unpinnable.py
# says why).
TW_HOME_SHARED=$HOME python3 "$TW_REPO/scripts/unpinnable.py" \
    unshare --mount --propagation unchanged --pid --fork --kill-child --mount-proc \
    "$0" --inside "$dir" "$layer" "$@" || rc=$?
if [ "$rc" = 0 ]; then
    rm -rf "$dir"
    [ "$layer" = "$dir" ] || drop_layer "$layer"
else
    keep "$dir"
    echo "sandbox: the program ended with exit code $rc; what it changed in its Wine prefix is kept in $dir/upper" >&2
fi
exit "$rc"
