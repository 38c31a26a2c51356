#!/usr/bin/env bash
# Each test program runs in a sandbox of its own (scripts/sandbox.sh): what
# one leaves in its Wine server and prefix (a named event, a registry value,
# a file in the system folder, a window) is found by a program of the same
# sandbox and by no program of another, also while the first still runs,
# and nothing of it is left for a later sandbox. A sandbox's folder is
# removed after a program that succeeded.
#   SandboxTest.sh SandboxProbe.exe
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
probe=$1
sandbox="$repo/scripts/sandbox.sh"
export WINEDEBUG=-all
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
rm -f release maker.out
# This test's sandboxes, by the name of its folder.
own_sandboxes() { compgen -G "$TW_SANDBOXES/$(basename "$PWD").*.run"; }

"$sandbox" "$probe" make "$PWD/release" >maker.out 2>&1 &
maker=$!
for ((tries = 0; tries < 1200; ++tries)); do
    grep -q "^made" maker.out && break
    kill -0 "$maker" 2>/dev/null || break
    sleep 0.05
done
grep -qx "made 15" <(tr -d '\r' <maker.out) || fail "inside its sandbox the maker's child did not find all four: $(cat maker.out)"

found=$("$sandbox" "$probe" look 2>&1 | tr -d '\r')
[ "$found" = 0 ] || fail "another sandbox found what the maker made while it runs: $found"

touch release
wait "$maker" || fail "the maker ended with exit code $?"
found=$("$sandbox" "$probe" look 2>&1 | tr -d '\r')
[ "$found" = 0 ] || fail "a later sandbox found what the maker made: $found"

[ -z "$(own_sandboxes)" ] || fail "sandbox folders were left: $(own_sandboxes)"
echo "$failures failure(s)"
[ "$failures" = 0 ]
