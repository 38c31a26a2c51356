#!/usr/bin/env bash
# Builds everything and runs every test through CTest in the harness.
# Runs inside the root. Arguments go to ctest (for example -R Log).
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$TW_REPO/scripts/build.sh"
jobs=${TICKWELL_JOBS:-$(nproc)}
[ -n "$jobs" ] || jobs=$(nproc)
cd "$TW_BUILD"
exec "$TW_REPO/scripts/harness.sh" --tests ctest --output-on-failure -j "$jobs" "$@"
