#!/usr/bin/env bash
# Each test program runs in a sandbox of its own (scripts/sandbox.sh): what
# one leaves in its Wine server and prefix (a named event, a registry value,
# a file in the system folder, a window) is found by a program of the same
# sandbox and by no program of another, also while the first still runs,
# and nothing of it is left for a later sandbox. A sandbox's folder is
# removed after a program that succeeded, and kept with what the program
# changed after one that failed and after one that CTest's time-out killed
# (with its whole process tree), with nothing of the sandbox left running:
# on the build tree's filesystem and on an overlay, which cannot hold a
# sandbox's layer (a checkout inside a container): there each layer is in
# memory, bounded, and one that a program fills is named. Only a harness of
# the tests sweeps sandbox folders: a run's harness that inherits the test
# harness's settings and ends early removes none, and a harness of the tests
# removes only those whose harness is gone (one that has ended, or whose id
# another process has now), never one that does not say its harness.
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
own_sandboxes() { compgen -G "$TW_SANDBOXES/$(basename "$PWD").*.run"; }

"$sandbox" "$probe" make "$PWD/release" >maker.out 2>&1 &
maker=$!
wait_for_line maker.out made "$maker"
grep -qx "made 15" <(tr -d '\r' <maker.out) || fail "inside its sandbox the maker's child did not find all four: $(cat maker.out)"

found=$("$sandbox" "$probe" look 2>&1 | tr -d '\r')
[ "$found" = 0 ] || fail "another sandbox found what the maker made while it runs: $found"

touch release
wait "$maker" || fail "the maker ended with exit code $?"
found=$("$sandbox" "$probe" look 2>&1 | tr -d '\r')
[ "$found" = 0 ] || fail "a later sandbox found what the maker made: $found"

[ -z "$(own_sandboxes)" ] || fail "sandbox folders were left: $(own_sandboxes)"

# From here the test is a harness of the tests itself, with sandbox folders
# of its own.
work="$PWD/work"
rm -rf "$work"
mkdir -p "$work"
export TW_HARNESS_PID=$$
be_harness() {  # sandboxes-folder
    export TW_SANDBOXES=$1
    TW_SANDBOX_LAYERS=$("$sandbox" --layers 2>"$work/layers.log")
    export TW_SANDBOX_LAYERS
}
# Each case's program runs in a folder named after the case, which names
# its sandbox's folder.
sandbox_in() {  # case command...
    mkdir -p "$work/$1"
    (cd "$work/$1" && shift && exec "$sandbox" "$@")
}
folders() { compgen -G "$TW_SANDBOXES/$1.*.run"; }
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
        TICKWELL_SANDBOX_LAYER_SIZE=32m sandbox_in "$place-full" "$probe" fill 64 >"$work/full.out" 2>&1 || rc=$?
        [ "$rc" = 1 ] || fail "$place: the program that filled its layer ended with exit code $rc: $(cat "$work/full.out")"
        grep -q "^sandbox: the in-memory layer of $(folders "$place-full") is full (32m at most)" "$work/full.out" ||
            fail "$place: the full layer was not named: $(cat "$work/full.out")"
        # A bound that is no size is refused at the harness's start.
        rc=0
        TICKWELL_SANDBOX_LAYER_SIZE=lots "$sandbox" --layers >"$work/bad-size.out" 2>&1 || rc=$?
        [ "$rc" != 0 ] && grep -qF 'TICKWELL_SANDBOX_LAYER_SIZE wants a size such as 512m or 2g, not "lots"' "$work/bad-size.out" ||
            fail "$place: a bound that is no size was taken (exit code $rc): $(cat "$work/bad-size.out")"
    fi
    [ -z "$(layers_left)" ] || fail "$place: layers are left in memory: $(layers_left)"
done

# A run's harness (scripts/harness.sh without --tests) started with this
# harness's settings, while a sandbox of this harness runs and the folder
# of one whose harness has ended is left, and ended early: its display does
# not start, and its process group (as a run's Ctrl-C reaches it) is sent
# SIGTERM while it waits for it.
be_harness "$work/disk-sandboxes"
sandbox_in running "$probe" make "$work/release" >"$work/running.out" 2>&1 &
maker=$!
wait_for_line "$work/running.out" made "$maker"
# A harness that had an identity while its sandbox ran, and has ended.
sleep 100000 &
ended=$!
TW_HARNESS_PID=$ended sandbox_in gone cmd.exe /c exit 5 >/dev/null 2>&1
kill "$ended"
wait "$ended" 2>/dev/null
running=$(folders running)
gone=$(folders gone)
[ -n "$running" ] && [ -n "$gone" ] || fail "no folders of a running sandbox ($running) and of a gone harness ($gone)"
# A folder whose name does not say its harness (made by hand, or by an older
# harness): nothing tells whether its harness has ended.
unnamed="$TW_SANDBOXES/unnamed.Ab12Cd.run"
mkdir -p "$unnamed"
# The overlay probes of a harness, which an interrupted start left: one of
# the harness that has ended, one of this one (the identities as the
# sandboxes' folders name them).
identity_in() { local name=${1%.*.*.*.run}; name=${1#"$name".}; echo "${name%%.*}"; }  # folder
probe_gone="$TW_SANDBOXES/.try-upper.$(identity_in "$gone").Ab12Cd"
probe_running="$TW_SANDBOXES/.try-upper.$(identity_in "$running").Ab12Cd"
mkdir -p "$probe_gone/upper" "$probe_running/upper"
setsid env TW_WINE_DIR="$work/run-wine" TW_SCREEN=none TW_DISPLAY= "$repo/scripts/harness.sh" true >"$work/run.out" 2>&1 &
run=$!
wait_while_running "$run" test -e "$work/run-wine/xvfb.log"
kill -TERM -- "-$run" 2>/dev/null
wait "$run" && fail "the run's harness did not end early: $(cat "$work/run.out")"
[ -d "$running" ] || fail "the run's harness removed the folder of a running sandbox"
[ -d "$gone" ] || fail "the run's harness removed the folder of a sandbox whose harness is gone"
[ -d "$probe_gone" ] || fail "the run's harness removed an overlay probe's folder"

# Another harness of the tests removes the folders whose harness is gone,
# and none of this one's, nor one that does not say its harness.
(TW_HARNESS_PID=$BASHPID exec "$sandbox" --sweep) || fail "another harness's sweep failed"
[ ! -e "$gone" ] || fail "another harness did not remove the folder of a sandbox whose harness has ended"
[ ! -e "$probe_gone" ] || fail "another harness did not remove the overlay probe of a harness that has ended"
[ -d "$running" ] || fail "another harness removed the folder of a running sandbox"
[ -d "$probe_running" ] || fail "another harness removed the overlay probe of a harness that runs"
[ -n "$(folders disk-failed)" ] || fail "another harness removed the folder of a failed test of a harness that runs"
[ -d "$unnamed" ] || fail "another harness removed a folder that does not say its harness"
# This harness's own end removes its interrupted probe.
"$sandbox" --sweep 2>"$work/sweep.log" || fail "this harness's sweep failed: $(cat "$work/sweep.log")"
[ ! -e "$probe_running" ] || fail "a harness's end left its own interrupted overlay probe"
[ -d "$running" ] || fail "this harness's end removed the folder of its running sandbox"

touch "$work/release"
wait "$maker" || fail "the running sandbox's program ended with exit code $?: $(cat "$work/running.out")"
[ ! -e "$running" ] || fail "the folder of the sandbox that succeeded was left"

# A harness whose id now belongs to another process: the sandbox's harness
# runs as id 2 of a process namespace of its own (ids there start at 1),
# and the sweep runs in a new one, where id 2 is another process, started
# later. A sweep that compared ids alone would take it for the harness.
be_harness "$work/reused-sandboxes"
in_new_namespace() {  # script (the sandbox script is $2 there)
    unshare --pid --fork --kill-child --mount-proc --propagation unchanged bash -c '
        sleep 100000 &
        [ $! = 2 ] || { echo "the first process started has id $!, not 2"; exit 1; }
        eval "$1"' in-new-namespace "$1" "$sandbox"
}
mkdir -p "$work/reused"
(cd "$work/reused" && in_new_namespace 'TW_HARNESS_PID=2 "$2" cmd.exe /c exit 5 >/dev/null 2>&1; [ $? = 5 ]') ||
    fail "the sandbox of a harness with id 2 did not run"
reused=$(folders reused)
[ -n "$reused" ] || fail "the sandbox of a harness with id 2 left no folder"
in_new_namespace 'TW_HARNESS_PID=$$ "$2" --sweep' || fail "the sweep of a harness in a new namespace failed"
[ ! -e "$reused" ] || fail "a sweep kept the folder of a harness whose id another process has now"

echo "$failures failure(s)"
[ "$failures" = 0 ] && rm -rf "$work/disk-sandboxes"
[ "$failures" = 0 ]
