#!/usr/bin/env bash
# Builds the benchmark programs and runs each in the test harness, in
# build/benchmarks/, printing its figures. A benchmark that ends with a
# non-zero code (its figures show a wrong result) makes the run fail. Runs
# inside the root.
#   scripts/benchmarks.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$TW_REPO/scripts/build.sh" benchmarks
cd "$TW_BUILD/benchmarks"
[ -s list.txt ] || tw_die "no benchmarks are listed"
export WINEDEBUG=${WINEDEBUG:--all}
"$TW_REPO/scripts/harness.sh" bash -c '
    failed=0
    while read -r program args; do
        [ -n "$program" ] || continue
        echo "== $program $args"
        /usr/lib/wine/wine64 "./$program" $args </dev/null || { echo "== $program FAILED"; failed=1; }
    done <list.txt
    exit $failed
'
