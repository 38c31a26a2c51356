#!/usr/bin/env bash
# Each test program runs in a sandbox of its own (scripts/sandbox.sh): what
# one leaves in its Wine server and prefix (a named event, a registry value, a
# file in the system folder, a window) is found by a program of the same
# sandbox and by no program of another, also while the first still runs, and
# nothing of it is left for a later sandbox; its stall watch runs as a batch
# process, and no thread in it can pin itself to a processor. A sandbox's
# folder is removed after a program that succeeded, and kept with what the
# program changed after one that failed and after one that CTest's time-out
# killed (with its whole process tree), with nothing of the sandbox left
# running: on the build tree's filesystem and on an overlay, which cannot hold
# a sandbox's layer (a checkout inside a container): there each layer is in
# memory, bounded, and one that a program fills is named; a bound the kernel
# would not take as written, or one too small for a test, is refused. Only a
# harness of the tests sweeps sandbox folders: a run's harness that inherits
# the test harness's settings and is ended while it starts removes none, and a
# harness of the tests removes only the folders of harnesses whose lock is
# free (ended, also killed outright), never one that a live harness holds,
# whatever process namespace it runs in, nor a folder of another layout; a
# harness whose new folder a sweep removes before it could lock it makes
# another.
#   SandboxTest.sh SandboxProbe.exe
set -uo pipefail
# A mount namespace of the test's own, for the filesystems it mounts.
if [ -z "${TW_SANDBOX_TEST_NAMESPACE:-}" ]; then
    TW_SANDBOX_TEST_NAMESPACE=1 exec unshare --mount --propagation unchanged bash "$0" "$@"
fi
unset TW_SANDBOX_TEST_NAMESPACE
repo=$(cd "$(dirname "$0")/../.." && pwd)
probe=$1
sandbox="$repo/scripts/sandbox.sh"
export WINEDEBUG=-all
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# Waits until the condition (a command) holds, or the process that would
# bring it about has ended.
wait_while_running() {  # pid condition...
    local pid=$1
    shift
    until "$@"; do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
}
# Waits until a file has a line that starts with the text, or the process
# that would write it has ended.
wait_for_line() {  # file text pid
    wait_while_running "$3" grep -qs "^$2" "$1"
}
rm -f release maker.out
# This test's sandboxes, by the name of its folder.
own_sandboxes() { compgen -G "$TW_SANDBOX_HARNESS/$(basename "$PWD").*"; }

"$sandbox" "$probe" make "$PWD/release" >maker.out 2>&1 &
maker=$!
wait_for_line maker.out made "$maker"
grep -qx "made 15" <(tr -d '\r' <maker.out) || fail "inside its sandbox the maker's child did not find all four: $(cat maker.out)"

found=$("$sandbox" "$probe" look 2>&1 | tr -d '\r')
[ "$found" = 0 ] || fail "another sandbox found what the maker made while it runs: $found"

# The maker's sandbox watches for stalls as a batch process (SCHED_BATCH, 3,
# field 41 of its stat), so that the tests' waits can leave the watch's
# polling out of the processor time they take for progress. The processes
# of the sandbox descend from its script; the copies of its first process
# (forked, not yet replaced by what they run: the watch among them) are
# waited for.
sandbox_processes() {  # pid of the sandbox's script
    local f stat pid fields
    local -a parents=()
    local -A own=(["$1"]=1)
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        pid=${stat%% *}
        fields=(${stat##*) })
        parents[pid]=${fields[1]}
    done
    local grown=1
    while [ -n "$grown" ]; do
        grown=
        for pid in "${!parents[@]}"; do
            [ -z "${own[$pid]:-}" ] && [ -n "${own[${parents[pid]}]:-}" ] && own[$pid]=1 && grown=1
        done
    done
    echo "${!own[@]}"
}
command_of() { tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline"; }
copies_of_first_left() {  # pid of the sandbox's script
    local pid count=0
    for pid in $(sandbox_processes "$1"); do
        [[ "$(command_of "$pid")" == "bash $sandbox --inside "* ]] && ((++count > 1)) && return 0
    done
    return 1
}
wait_while_running "$maker" eval '! copies_of_first_left "$maker"'
watches=()
for pid in $(sandbox_processes "$maker"); do
    [[ "$(command_of "$pid")" == "python3 $repo/scripts/stallwatch.py "* ]] && watches+=("$pid")
done
if [ "${#watches[@]}" != 1 ]; then
    fail "the sandbox has ${#watches[@]} stall watches, not one"
else
    read -r stat <"/proc/${watches[0]}/stat"
    fields=(${stat##*) })
    [ "${fields[38]}" = 3 ] ||
        fail "the sandbox's stall watch runs at scheduling policy ${fields[38]}, not as a batch process (3)"
fi

touch release
wait "$maker" || fail "the maker ended with exit code $?"
found=$("$sandbox" "$probe" look 2>&1 | tr -d '\r')
[ "$found" = 0 ] || fail "a later sandbox found what the maker made: $found"

# No thread in a sandbox can pin itself to a processor.
pinned=$("$sandbox" "$probe" pin 2>&1 | tr -d '\r')
[ "$pinned" = "not pinned" ] || fail "a program in a sandbox pinned its thread to a processor: $pinned"

[ -z "$(own_sandboxes)" ] || fail "sandbox folders were left: $(own_sandboxes)"

# From here the test is a harness of the tests itself, with sandbox folders
# of its own.
work="$PWD/work"
rm -rf "$work"
mkdir -p "$work"
# A harness's folder in the sandboxes' folder, locked by this test's process
# (as a harness holds its own) for its life.
new_harness() {  # sandboxes-folder
    local harness_lock
    mkdir -p "$1"
    TW_SANDBOX_HARNESS=$(mktemp -d "$1/harness.XXXXXX")
    exec {harness_lock}<"$TW_SANDBOX_HARNESS"
    flock "$harness_lock"
    export TW_SANDBOXES=$1 TW_SANDBOX_HARNESS
}
be_harness() {  # sandboxes-folder
    new_harness "$1"
    TW_SANDBOX_LAYERS=$("$sandbox" --layers 2>"$work/layers.log")
    export TW_SANDBOX_LAYERS
}
# Each case's program runs in a folder named after the case, which names
# its sandbox's folder.
sandbox_in() {  # case command...
    mkdir -p "$work/$1"
    (cd "$work/$1" && shift && exec "$sandbox" "$@")
}
folders() { compgen -G "$TW_SANDBOX_HARNESS/$1.*"; }
# Whether a process runs with its current folder in the folder.
running_in() {  # folder
    local p
    for p in /proc/[0-9]*; do
        case "$(readlink "$p/cwd" 2>/dev/null)" in "$1" | "$1"/*) return 0 ;; esac
    done
    return 1
}
layers_left() { [ -z "$TW_SANDBOX_LAYERS" ] || ls -A "$TW_SANDBOX_LAYERS"; }

# An overlay of the test's own, with its layers in memory (the build tree's
# filesystem may be an overlay itself).
mkdir -p "$work/overlay-layers" "$work/overlay"
mount -t tmpfs tmpfs "$work/overlay-layers" &&
    mkdir "$work/overlay-layers/lower" "$work/overlay-layers/upper" "$work/overlay-layers/work" &&
    mount -t overlay overlay -o "lowerdir=$work/overlay-layers/lower,upperdir=$work/overlay-layers/upper,workdir=$work/overlay-layers/work" \
        "$work/overlay" || fail "no overlay could be mounted for the test"

for place in disk overlay; do
    case $place in
        disk) be_harness "$work/disk-sandboxes" ;;
        overlay)
            be_harness "$work/overlay/sandboxes"
            [ -n "$TW_SANDBOX_LAYERS" ] || fail "$place: the sandboxes' layers are not kept apart from their folder"
            [ "$(grep -c "cannot hold an overlay's upper layer" "$work/layers.log")" = 1 ] ||
                fail "$place: the harness did not say once where the layers are: $(cat "$work/layers.log")" ;;
    esac

    found=$(sandbox_in "$place-succeeded" "$probe" look 2>&1 | tr -d '\r')
    [ "$found" = 0 ] || fail "$place: the program that succeeds did not: $found"
    [ -z "$(folders "$place-succeeded")" ] || fail "$place: the folder of a program that succeeded was left: $(folders "$place-succeeded")"

    # A program that changes a file, deletes one and fails.
    rc=0
    sandbox_in "$place-failed" cmd.exe /c 'echo changed>C:\windows\TwSandboxFailed.txt& del C:\windows\win.ini& exit 3' \
        >"$work/failed.out" 2>&1 || rc=$?
    [ "$rc" = 3 ] || fail "$place: the failing program ended with exit code $rc: $(cat "$work/failed.out")"
    folder=$(folders "$place-failed")
    [ "$place" != disk ] || disk_failed=$folder
    changed=$(tr -d '\r' <"$folder/upper/drive_c/windows/TwSandboxFailed.txt" 2>/dev/null)
    [ "$changed" = changed ] || fail "$place: the failed program's changed file is not kept in its folder ($folder): $changed"
    grep -qF "is kept in $folder/upper" "$work/failed.out" || fail "$place: the kept folder was not named: $(cat "$work/failed.out")"
    ! grep -q "could not all be copied" "$work/failed.out" || fail "$place: $(cat "$work/failed.out")"

    # A test program run as CTest runs one (through scripts/wine-run.sh),
    # which CTest's time-out ends a second after it has made its things.
    mkdir -p "$work/$place-timed-out" "$work/$place-ctest"
    cat >"$work/$place-ctest/CTestTestfile.cmake" <<EOF
add_test(timed-out "$repo/scripts/wine-run.sh" "$probe" make "$work/never")
set_tests_properties(timed-out PROPERTIES WORKING_DIRECTORY "$work/$place-timed-out"
    ENVIRONMENT "TW_GTEST_RESULT=$work/$place-timed-out/result.xml" TIMEOUT 600 TIMEOUT_AFTER_MATCH "1;made [0-9]")
EOF
    (cd "$work/$place-ctest" && ctest) >"$work/ctest.out" 2>&1
    grep -q "Test #1: timed-out .*\*\*\*Timeout" "$work/ctest.out" || fail "$place: the nested test did not time out: $(cat "$work/ctest.out")"
    # Nothing of the sandbox runs on, and its folder is left.
    while running_in "$work/$place-timed-out"; do
        sleep 0.05
    done
    folder=$(folders "$place-timed-out")
    [ -n "$folder" ] || fail "$place: the folder of the sandbox that CTest's time-out killed was not kept"
    # Its lock is free once the last of its processes has gone (the kernel
    # ends the sandbox's namespace with its first process).
    [ -z "$folder" ] || flock "$folder" true
    # The harness's end.
    "$sandbox" --sweep 2>"$work/sweep.log" || fail "$place: the harness's sweep failed: $(cat "$work/sweep.log")"
    [ "$(grep -c "ended from outside it.*: $folder\$" "$work/sweep.log")" = 1 ] && [ "$(wc -l <"$work/sweep.log")" = 1 ] ||
        fail "$place: the harness did not name the killed sandbox's folder once: $(cat "$work/sweep.log")"
    [ -f "$folder/upper/drive_c/windows/system32/TwSandboxProbe.txt" ] ||
        fail "$place: the program's file is not kept in the folder ($folder) of the sandbox that CTest's time-out killed"
    [ -n "$(folders "$place-failed")" ] || fail "$place: the harness's end removed the folder of a failed test"
    ! grep -q "is full" "$work/failed.out" || fail "$place: a layer with room left was named full: $(cat "$work/failed.out")"

    if [ "$place" = overlay ]; then
        # A program that writes more than its layer in memory may hold: the
        # write is refused, and the sandbox says why.
        rc=0
        TICKWELL_SANDBOX_LAYER_SIZE=64m sandbox_in "$place-full" "$probe" fill 128 >"$work/full.out" 2>&1 || rc=$?
        [ "$rc" = 1 ] || fail "$place: the program that filled its layer ended with exit code $rc: $(cat "$work/full.out")"
        grep -q "^sandbox: the in-memory layer of $(folders "$place-full") is full (64m at most)" "$work/full.out" ||
            fail "$place: the full layer was not named: $(cat "$work/full.out")"
    else
        # A bound that is no size, one that tmpfs would wrap round to no
        # bound at all, and ones too small for a test's prefix are refused
        # at the harness's start (where the layers are on disk too); the
        # smallest taken and larger ones are taken as written.
        for size in lots 0 01g 512 63m 65535k 17179869184g 9999999999999999999k 64m 65536k 2G; do
            rc=0
            TICKWELL_SANDBOX_LAYER_SIZE=$size "$sandbox" --layers >"$work/size.out" 2>&1 || rc=$?
            case $size in
                64m | 65536k | 2G)
                    [ "$rc" = 0 ] || fail "$place: the bound $size was refused: $(cat "$work/size.out")" ;;
                *)
                    [ "$rc" != 0 ] && grep -qF "TICKWELL_SANDBOX_LAYER_SIZE wants a size such as 512m or 2g, not \"$size\"" "$work/size.out" ||
                        fail "$place: the bound $size was taken (exit code $rc): $(cat "$work/size.out")" ;;
            esac
        done
    fi
    [ -z "$(layers_left)" ] || fail "$place: layers are left in memory: $(layers_left)"
done


# A run's harness (scripts/harness.sh without --tests) started with this
# harness's settings while a sandbox of this harness runs, the folder of a
# harness that has ended is left and folders of another layout lie beside
# them, and ended while it starts: it waits for its Wine prefix, whose lock
# this test holds, and its process group (as a run's Ctrl-C reaches it) is
# sent SIGTERM then. It ends with 130, makes no prefix and removes nothing.
be_harness "$work/disk-sandboxes"
own=$TW_SANDBOX_HARNESS
sandbox_in running "$probe" make "$work/release" >"$work/running.out" 2>&1 &
maker=$!
wait_for_line "$work/running.out" made "$maker"
running=$(folders running)
# A harness that has ended, its lock free, with the folder of a failed
# sandbox and an overlay probe of its interrupted start.
gone=$(new_harness "$work/disk-sandboxes" && sandbox_in gone cmd.exe /c exit 5 >/dev/null 2>&1; echo "$TW_SANDBOX_HARNESS")
gone_sandbox=$(compgen -G "$gone/gone.*")
mkdir -p "$gone/.try-upper.Ab12Cd/upper"
# This harness's own probe, which an interrupted start left.
probe_own="$own/.try-upper.Ab12Cd"
mkdir -p "$probe_own/upper"
# Folders of another layout (by hand, or by older scripts): no lock says
# whether whoever made them has ended.
other_layout=("$TW_SANDBOXES/unnamed.Ab12Cd.run" "$TW_SANDBOXES/case.1234-5678.91011-1213.Ab12Cd.run"
    "$TW_SANDBOXES/.try-upper.1234-5678.Ab12Cd")
mkdir -p "${other_layout[@]}"
[ -n "$running" ] && [ -n "$gone_sandbox" ] ||
    fail "no folders of a running sandbox ($running) and of a gone harness's sandbox ($gone_sandbox)"
mkdir -p "$work/run-wine"
exec {prefix_lock}>"$work/run-wine/prefix.lock"
flock "$prefix_lock"
setsid env TW_WINE_DIR="$work/run-wine" TW_DISPLAY= "$repo/scripts/harness.sh" true >"$work/run.out" 2>&1 &
run=$!
# Waiting for the prefix: the flock of its making, which carries the prefix.
waiting_for_prefix() {
    local environ
    for environ in $(grep -lzx "WINEPREFIX=$work/run-wine/prefix" /proc/[0-9]*/environ 2>/dev/null); do
        [[ "$(tr '\0' ' ' <"${environ%environ}cmdline" 2>/dev/null)" == "flock 7 "* ]] && return 0
    done
    return 1
}
wait_while_running "$run" waiting_for_prefix
waiting_for_prefix || fail "the run's harness did not wait for its Wine prefix: $(cat "$work/run.out")"
kill -TERM -- "-$run" 2>/dev/null
# Let go of the prefix: a harness that missed the signal would make it and
# run its command.
exec {prefix_lock}>&-
wait "$run"
rc=$?
[ "$rc" = 130 ] || fail "the run's harness ended with exit code $rc, not 130 as one ended while it starts: $(cat "$work/run.out")"
[ ! -e "$work/run-wine/prefix/.tickwell-ready" ] || fail "the run's harness made its prefix after it was ended"
[ -d "$running" ] || fail "the run's harness removed the folder of a running sandbox"
[ -d "$gone_sandbox" ] || fail "the run's harness removed the folder of a harness that has ended"
[ -d "$probe_own" ] || fail "the run's harness removed an overlay probe's folder"

# Another harness of the tests removes the folders of the harness that has
# ended, and none of this one's (which runs), nor one of another layout.
(new_harness "$work/disk-sandboxes" && exec "$sandbox" --sweep) || fail "another harness's sweep failed"
[ ! -e "$gone" ] || fail "another harness did not remove the folder of a harness that has ended"
[ -d "$running" ] || fail "another harness removed the folder of a running sandbox"
[ -d "$probe_own" ] || fail "another harness removed the overlay probe of a harness that runs"
[ -d "$disk_failed" ] || fail "another harness removed the folder of a failed test of a harness that runs"
for dir in "${other_layout[@]}"; do
    [ -d "$dir" ] || fail "another harness removed a folder of another layout: $dir"
done
# This harness's own end removes its interrupted probe, and leaves its
# running sandbox, which holds its folder's lock.
"$sandbox" --sweep 2>"$work/sweep.log" || fail "this harness's sweep failed: $(cat "$work/sweep.log")"
[ ! -e "$probe_own" ] || fail "a harness's end left its own interrupted overlay probe"
[ -d "$running" ] && [ ! -e "$running/kept" ] && [ ! -s "$work/sweep.log" ] ||
    fail "this harness's end took its running sandbox for one killed: $(cat "$work/sweep.log")"

touch "$work/release"
wait "$maker" || fail "the running sandbox's program ended with exit code $?: $(cat "$work/running.out")"
[ ! -e "$running" ] || fail "the folder of the sandbox that succeeded was left"

# Every test command's harness runs in a process namespace of its own, with
# the same process ids as another's. A live harness there, its sandbox
# running, is left by a sweep from yet another namespace; once it has been
# killed outright, with its namespace, the next sweep removes its folder.
be_harness "$work/namespace-sandboxes"
in_namespace() {  # script (the sandbox script and probe are $1 and $2 there)
    exec unshare --pid --fork --kill-child --mount-proc --propagation unchanged bash -c '
        folder=$(mktemp -d "$TW_SANDBOXES/harness.XXXXXX")
        exec 5<"$folder"
        flock 5
        export TW_SANDBOX_HARNESS=$folder
        eval "$3"' in-namespace "$sandbox" "$probe" "$1"
}
mkdir -p "$work/live"
(cd "$work/live" && in_namespace 'echo "$TW_SANDBOX_HARNESS"; exec "$1" "$2" make "$PWD/never"') >"$work/live.out" 2>&1 &
live=$!
wait_for_line "$work/live.out" made "$live"
live_harness=$(head -n 1 "$work/live.out")
live_sandbox=$(compgen -G "$live_harness/live.*")
[ -n "$live_sandbox" ] || fail "the harness in a namespace of its own ran no sandbox: $(cat "$work/live.out")"
(in_namespace '"$1" --sweep') || fail "the sweep from a namespace of its own failed"
[ -d "$live_sandbox" ] || fail "a sweep from another process namespace removed the folder of a live harness's sandbox"
kill -KILL "$live"
wait "$live" 2>/dev/null
# Its lock is free once the last of its processes has gone.
flock "$live_harness" true
"$sandbox" --sweep || fail "this harness's sweep failed"
[ ! -e "$live_harness" ] || fail "the folder of a harness killed outright was not removed"

# A harness's folder that another harness's sweep removes between its
# making and its lock (its lock is free then): another folder is made and
# locked. The sweep comes right after the first folder is made.
new_harness "$work/made-sandboxes"
swept="$work/swept-while-made"
rm -f "$swept"
made=$(
    exec 2>"$work/made.log"
    . "$repo/scripts/common.sh"
    mktemp() {
        local folder
        folder=$(command mktemp "$@") || return
        if [ ! -e "$swept" ]; then
            echo "$folder" >"$swept"
            "$sandbox" --sweep >&2
        fi
        echo "$folder"
    }
    tw_locked_folder "$TW_SANDBOXES/harness.XXXXXX" || exit 1
    # Held here: no other process can take it.
    ! flock -n "$tw_folder" true || exit 1
    echo "$tw_folder"
)
first=$(cat "$swept" 2>/dev/null)
[ -n "$first" ] && [ ! -e "$first" ] || fail "the sweep did not remove the first folder made ($first)"
[ -n "$made" ] && [ -d "$made" ] && [ "$made" != "$first" ] ||
    fail "no other locked folder was made after a sweep removed the first before its lock: $(cat "$work/made.log")"

echo "$failures failure(s)"
[ "$failures" = 0 ] && rm -rf "$work/disk-sandboxes" "$work/namespace-sandboxes" "$work/made-sandboxes"
[ "$failures" = 0 ]
