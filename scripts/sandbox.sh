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
# layer is unmounted; also when the sandbox is killed. Its folder is then
# removed when the program succeeded, and else kept until the next test run
# (and named): also when the sandbox was killed outright with this script
# (CTest's time-out kills the test's whole process tree at once), which the
# harness finds at its end. The layer's files are in the folder's upper/, or,
# when the folder's filesystem cannot hold an overlay's upper layer (an
# overlay itself: a checkout inside a container), in memory
# (TW_SANDBOX_LAYERS), from where those of a kept folder are copied into its
# upper/. Called by scripts/wine-run.sh inside the harness of the tests
# (scripts/harness.sh --tests). Runs inside the root.
#   scripts/sandbox.sh program.exe [args...]
# For the harness of the tests itself (TW_HARNESS_PID):
#   scripts/sandbox.sh --layers   prints where the layers go when not in the
#                                 folders (a tmpfs it mounts in the caller's
#                                 mount namespace, which says so once)
#   scripts/sandbox.sh --sweep    keeps the folders of this harness's
#                                 sandboxes that are left (their program did
#                                 not succeed), and removes those whose
#                                 harness is gone
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
: "${TW_SANDBOXES:?run the tests through scripts/test.sh}"
: "${TW_SANDBOX_TEMPLATE:?run the tests through scripts/test.sh}"

# A process (the harness, the sandbox's own script) is named in a sandbox's
# folder by its id and start time, so that an id used again by another
# process is not taken for it; nothing names no process, nor one that has
# ended and is not yet reaped (a zombie: killed with its test, its parent
# killed too).
process_identity() {  # pid
    local stat
    [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    set -- "$1" ${stat##*) }
    case $2 in Z | X) return 0 ;; esac
    echo "$1 ${21}"
}
process_gone() {  # identity
    [ -z "$1" ] || [ "$1" != "$(process_identity "${1%% *}")" ]
}

# The folder of a sandbox whose program did not succeed is kept: its layer's
# files copied into its upper/ when they were kept in memory, but for what
# the program deleted (an overlay's whiteouts, device files that another
# overlay cannot hold).
keep() {  # folder
    local dir=$1 layer
    layer="${TW_SANDBOX_LAYERS:-}/$(basename "$1")"
    if [ -n "${TW_SANDBOX_LAYERS:-}" ] && [ -d "$layer" ]; then
        mkdir -p "$dir/upper"
        (cd "$layer/upper" && find . ! -type c -print0 | tar --null --no-recursion -T - -cf -) |
            tar -C "$dir/upper" -xf - || echo "sandbox: the layer of $dir could not all be copied into it" >&2
        rm -rf "$layer"
    fi
    : >"$dir/kept"
}

# Whether an overlay can keep its upper layer in a folder; the error
# otherwise. Tried in a mount namespace that ends with the try.
holds_upper() {  # folder
    local try
    try=$(mktemp -d "$1/.try-upper.XXXXXX")
    mkdir "$try/upper" "$try/work" "$try/merged"
    local rc=0
    unshare --mount --propagation unchanged mount -t overlay overlay \
        -o "lowerdir=$TW_SANDBOX_TEMPLATE,upperdir=$try/upper,workdir=$try/work" "$try/merged" 2>"$try.error" || rc=$?
    tw_upper_error=$(cat "$try.error")
    rm -rf "$try" "$try.error"
    return "$rc"
}

case "${1:-}" in
    --layers)
        mkdir -p "$TW_SANDBOXES"
        holds_upper "$TW_SANDBOXES" && exit 0
        layers="$TW_SANDBOXES/.layers"
        mkdir -p "$layers"
        mount -t tmpfs -o mode=0700 tickwell-sandboxes "$layers" ||
            tw_die "the sandboxes' folder $TW_SANDBOXES cannot hold an overlay's upper layer ($tw_upper_error), and no tmpfs could be mounted for them"
        holds_upper "$layers" ||
            tw_die "neither the sandboxes' folder $TW_SANDBOXES nor a tmpfs can hold an overlay's upper layer: $tw_upper_error"
        tw_log "the sandboxes' folder $TW_SANDBOXES is on a filesystem ($(stat -f -c %T "$TW_SANDBOXES")) that cannot hold an overlay's upper layer: the sandboxes keep theirs in memory, and a kept folder gets a copy of its layer"
        echo "$layers"
        exit 0 ;;
    --sweep)
        own=$(process_identity "${TW_HARNESS_PID:-}")
        [ -n "$own" ] || tw_die "sandbox.sh --sweep: no harness of the tests runs as TW_HARNESS_PID"
        for dir in "$TW_SANDBOXES"/*.run; do
            [ -d "$dir" ] || continue
            harness=$(cat "$dir/harness" 2>/dev/null || true)
            if [ "$harness" = "$own" ]; then
                # Left by a sandbox killed with its script (one whose
                # script still runs keeps its folder itself).
                if [ ! -e "$dir/kept" ] && process_gone "$(cat "$dir/sandbox" 2>/dev/null || true)"; then
                    keep "$dir"
                    tw_log "a sandbox was ended from outside it (a test's time-out): its folder is kept: $dir"
                fi
            elif process_gone "$harness"; then
                rm -rf "$dir"
            fi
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
        rc=0
        /usr/lib/wine/wine64 "$@" || rc=$?
        exit "$rc" ;;
esac

mkdir -p "$TW_SANDBOXES"
dir=$(mktemp -d "$TW_SANDBOXES/$(basename "$PWD").XXXXXX.run")
process_identity "${TW_HARNESS_PID:-}" >"$dir/harness"
process_identity $$ >"$dir/sandbox"
layer=$dir
[ -z "${TW_SANDBOX_LAYERS:-}" ] || layer="$TW_SANDBOX_LAYERS/$(basename "$dir")"
mkdir -p "$layer/upper" "$layer/work" "$dir/prefix" "$dir/home"
rc=0
# --kill-child: a sandbox whose starter is killed (a test's time-out) ends
# too.
TW_HOME_SHARED=$HOME unshare --mount --propagation unchanged --pid --fork --kill-child --mount-proc \
    "$0" --inside "$dir" "$layer" "$@" || rc=$?
if [ "$rc" = 0 ]; then
    rm -rf "$dir" "$layer"
else
    keep "$dir"
    echo "sandbox: the program ended with exit code $rc; what it changed in its Wine prefix is kept in $dir/upper" >&2
fi
exit "$rc"
