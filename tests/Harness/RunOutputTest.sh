#!/usr/bin/env bash
# A run whose program writes to its standard output and error, started as
# ./tickwell run starts its program (scripts/apart.sh over the harness and
# scripts/run-program.sh, through build/tools/ProgramEnd.exe): what the
# program writes reaches the run's output and error, and the run ends with
# the program's own exit code. The Unix sides of the program and of the tool
# are held after their Windows sides have ended (tests/Harness/LateUnixEnd.c),
# so that Wine's server kills them and Linux reports that kill (137) for the
# process the run waits for: the code must still be the program's. The
# program is Wine's cmd, which says a line on each and exits with 5. The run
# has a Wine prefix and server of its own, and a build tree of its own that
# holds the tool given.
#   RunOutputTest.sh ProgramEnd.exe
set -uo pipefail
# A process namespace of the test's own: the processor time the waits watch
# is its own processes'.
if [ -z "${TW_RUN_OUTPUT_TEST_NAMESPACE:-}" ]; then
    TW_RUN_OUTPUT_TEST_NAMESPACE=1 exec unshare --pid --fork --kill-child --mount-proc --propagation unchanged \
        bash "$0" "$@"
fi
unset TW_RUN_OUTPUT_TEST_NAMESPACE
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$PWD
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The waits count every process of this namespace: the run's.
. "$repo/tests/Harness/wait.sh"

build="$work/build"
rm -rf "$build"
mkdir -p "$build/tools"
ln -s "$1" "$build/tools/ProgramEnd.exe"
mark="$work/late-unix-end.held"
rm -f "$mark" "$work/run.out" "$work/run.err"
gcc -shared -fPIC -o "$work/late-unix-end.so" "$repo/tests/Harness/LateUnixEnd.c" || exit 1

unset TW_DISPLAY TW_FBDIR TW_HOST_DISPLAY WINEPREFIX
(
    export TW_BUILD="$build" TW_WINE_DIR="$work/wine" LD_PRELOAD="$work/late-unix-end.so" \
        TW_LATE_UNIX_END_PROGRAMS="ProgramEnd.exe:cmd" TW_LATE_UNIX_END_MARK="$mark"
    exec "$repo/scripts/apart.sh" --run "$repo/scripts/harness.sh" "$repo/scripts/run-program.sh" \
        cmd /c "echo said on its output& echo said on its error>&2& exit 5"
) >"$work/run.out" 2>"$work/run.err" &
outer=$!
wait_until '! kill -0 "$outer" 2>/dev/null' "$outer" || { kill -KILL "$outer"; fail "the run did not end"; }
wait "$outer" && status=0 || status=$?

# Whether the case arose: both Unix ends were held, and so killed.
held=$(LC_ALL=C sort "$mark" 2>/dev/null | tr '\n' ' ')
[ "$held" = "ProgramEnd.exe cmd " ] || fail "the Unix ends held were [$held], not the tool's and the program's"
# Each line on its own stream, whole.
grep -qx "said on its output" <(tr -d '\r' <"$work/run.out") &&
    grep -qx "said on its error" <(tr -d '\r' <"$work/run.err") ||
    fail "what the program wrote did not reach the run's output and error"
[ "$status" = 5 ] || fail "the run ended with exit code $status, not the program's 5"
if [ "$failures" != 0 ]; then
    echo "the run's output:"
    cat "$work/run.out"
    echo "the run's error:"
    cat "$work/run.err"
fi
rm -rf "$build"

echo "$failures failure(s)"
[ "$failures" = 0 ]
