#!/bin/sh
# Runs one Windows program under Wine with the test harness's settings
# (CTest's cross-compiling emulator): in a sandbox of its own
# (scripts/sandbox.sh: its own Wine prefix and server, display and sound
# device), over the template prefix that scripts/harness.sh --tests makes.
: "${TW_SANDBOXES:?run the tests through scripts/test.sh}"
export WINEDEBUG="${WINEDEBUG:--all,err+all}"
wine="$(dirname "$0")/sandbox.sh"
# A GoogleTest program writes its result file only when it has run every
# test; a program that died on the way (a stack overflow, say) must not pass
# whatever exit code Wine reports for it.
if [ -n "${TW_GTEST_RESULT:-}" ]; then
    rm -f "$TW_GTEST_RESULT"
    rc=0
    "$wine" "$@" --gtest_output="xml:$TW_GTEST_RESULT" || rc=$?
    if [ "$rc" = 0 ] && [ ! -s "$TW_GTEST_RESULT" ]; then
        echo "wine-run: the test program ended before finishing its tests" >&2
        exit 1
    fi
    # Wine's server sends SIGKILL to a process whose Unix side is still
    # tearing down (the GL driver's threads) a while after it has exited on
    # the Windows side, and the GL driver's own exit handlers can fault once
    # Wine's signal handling is gone (SIGSEGV, 139). Both happen after a
    # complete run; the result file, written after the last test, then holds
    # the verdict. A fault on the Windows side is reported by Wine with an
    # exception code instead, and still fails.
    if { [ "$rc" = 137 ] || [ "$rc" = 139 ]; } && [ -s "$TW_GTEST_RESULT" ] &&
        grep -q '<testsuites [^>]*failures="0"[^>]*errors="0"' "$TW_GTEST_RESULT"; then
        echo "wine-run: the program was ended by signal $((rc - 128)) while ending, after every test had passed" >&2
        exit 0
    fi
    exit "$rc"
fi
exec "$wine" "$@"
