#!/usr/bin/env bash
# Runs of the real renderer program as ./tickwell run starts them
# (scripts/apart.sh over the harness and scripts/run-program.sh), each ended
# by a signal to its outermost process once the program draws: SIGINT (what
# Ctrl-C sends) to a wallpaper run, also to one whose tray item
# "Settings..." has opened the settings program, and SIGTERM to a
# screensaver run. Each must end as a key press would end it: the log ends
# with the shutdown lines, the run says that the program has ended and ends
# with exit code 130, nothing of it is left running (the settings program
# neither), and the wallpaper gives the user's desktop back. Two runs are
# ended earlier: one while the harness starts (it waits for the Wine prefix,
# before the program exists), which must say so in one line, take down what
# it started and end with 130; one while the program starts (before its
# first frame), which must end as above. The runs have a Wine prefix and
# server of their own (the end of a run takes its Wine down) and a virtual
# display of their own, whose picture they copy to latest.png.
#   RunStopTest.sh renderer.exe TrayCommand.exe
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
tray_command=$2
work=$PWD
export TW_WINE_DIR="$work/wine"
# A virtual display whose picture the run copies, as ./tickwell run's.
export TW_FBDIR="$work/framebuffer"
mkdir -p "$TW_FBDIR"
unset TW_DISPLAY
prefix="$TW_WINE_DIR/prefix"
log="$prefix/drive_c/windows/system32/Tickwell.log"
# The line of a run stopped before its program exists.
TW_RUN_STOPPED_EARLY=$(bash -c '. "$1/scripts/common.sh" && echo "$TW_RUN_STOPPED_EARLY"' _ "$repo")
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Processes of the test's runs: each has the test's Wine prefix in its
# environment (the display server too: the harness exports it first). One
# grep reads every process's environment: a program per process would make
# hundreds of processes a call, and on a busy machine (the renderers of other
# tests beside it) those alone took minutes.
processes_left() {
    local environ pid left=
    for environ in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        left+=" $pid:$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | cut -c1-80)"
    done
    echo "$left"
}

# The user's desktop as the prefix's registry file keeps it (written when
# its Wine server ends), and whether the program's record of a desktop it
# changed is still there.
desktop_state() {
    awk '/^\[/ { section = $0 }
        section ~ /^\[Control Panel\\\\Desktop\]/ && /^"(Wallpaper|WallpaperStyle)"=/ { print }
        section ~ /^\[Control Panel\\\\Colors\]/ && /^"Background"=/ { print }
        /^\[Software\\\\Quorvane\\\\Animated Wallpaper\\\\Saved desktop\]/ { print "the changed desktop is kept" }' \
        "$prefix/user.reg"
}

# Runs a Windows program beside the run's own: in its Wine prefix, with its
# Wine server and on its display (read from a process of the run).
run_beside() {
    local environ display=
    for environ in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null); do
        display=$({ tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -m 1 '^DISPLAY=')
        [ -n "$display" ] && break
    done
    [ -n "$display" ] || return 1
    env WINEPREFIX="$prefix" HOME="$TW_WINE_DIR/home" "$display" WINEDEBUG=-all /usr/lib/wine/wine64 "$@" </dev/null
}

# The last line of the program's log, without its time stamp.
last_log_line() {
    tail -n 1 "$log" 2>/dev/null | tr -d '\r' | sed 's/^[0-9:]* - //'
}

# The end of a run's checks: nothing of it may be left running (given ten
# seconds to go); after a failure, the run's output is shown.
expect_nothing_left() {  # name
    local tries
    for ((tries = 0; tries < 100; ++tries)); do
        [ -z "$(processes_left)" ] && break
        sleep 0.1
    done
    [ -z "$(processes_left)" ] || fail "$1: left running:$(processes_left)"
    if [ "$failures" != 0 ]; then
        cat "$work/$1.out"
    fi
}

# Whether a process of the runs runs a command line that starts so.
running_command() {
    [[ "$(processes_left)" == *" "*:"$1"* ]]
}

# Waits (up to a limit) for the background process to end; false when it
# did not, and it is then killed.
wait_within() {  # pid seconds
    local tries
    for ((tries = 0; tries < $2 * 20; ++tries)); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -KILL "$1" 2>/dev/null
    return 1
}

# A run ended by a signal before the program has drawn, at the moment the
# command given first succeeds (polled every 50 ms). Before the program
# exists, the run says so in one line and nothing of the program is
# written; once it exists, it is asked to quit and ends by itself, its log
# ending with the line of a quit while it loads or with the shutdown's.
run_and_stop_early() {  # name signal moment program|harness program-arguments...
    local name=$1 signal=$2 moment=$3 stage=$4 outer status tries out last
    shift 4
    rm -f "$log" latest.png
    "$repo/scripts/apart.sh" --run "$repo/scripts/harness.sh" "$repo/scripts/run-program.sh" "$exe" "$@" \
        >"$work/$name.out" 2>&1 &
    outer=$!
    for ((tries = 0; ; ++tries)); do
        eval "$moment" && break
        if ! kill -0 "$outer" 2>/dev/null || [ "$tries" -ge 6000 ]; then
            fail "$name: the moment to stop it did not come"
            kill -TERM "$outer" 2>/dev/null
            wait "$outer"
            cat "$work/$name.out"
            return
        fi
        sleep 0.05
    done
    kill "-$signal" "$outer"
    wait_within "$outer" 60 || fail "$name: the run did not end within a minute"
    wait "$outer" && status=0 || status=$?
    [ "$status" = 130 ] || fail "$name: the run ended with exit code $status, not 130"
    out=$(cat "$work/$name.out")
    if [ "$stage" = harness ]; then
        [ "$(grep -cxF "[tickwell] $TW_RUN_STOPPED_EARLY" <<<"$out")" = 1 ] ||
            fail "$name: the run did not say once that it was interrupted before the program started"
        grep -qF "ending the program" <<<"$out" && fail "$name: the run ended a program that should not exist"
        [ ! -e "$log" ] || fail "$name: the program wrote a log"
    else
        grep -qF "ending the program" <<<"$out" || fail "$name: the run did not say that it ends the program"
        grep -qF "the program has ended (exit code 0 of its own)" <<<"$out" ||
            fail "$name: the run did not say that the program has ended by itself"
        last=$(last_log_line)
        [ "$last" = "Asked to quit while loading" ] || [ "$last" = "Release m_pD3D" ] ||
            fail "$name: the log does not end with a quit: $last"
    fi
    expect_nothing_left "$name"
}

run_and_stop() {  # name signal [--settings] program-arguments...
    local name=$1 signal=$2 outer status tries settings=
    shift 2
    if [ "${1:-}" = --settings ]; then
        settings=1
        shift
    fi
    rm -f "$log" latest.png
    "$repo/scripts/apart.sh" --run "$repo/scripts/harness.sh" "$repo/scripts/run-program.sh" "$exe" "$@" \
        >"$work/$name.out" 2>&1 &
    outer=$!
    for ((tries = 0; ; ++tries)); do
        grep -q "Deleting splash screen" "$log" 2>/dev/null && [ -s latest.png ] && break
        if ! kill -0 "$outer" 2>/dev/null || [ "$tries" -ge 3000 ]; then
            fail "$name: the program drew no frame"
            kill -TERM "$outer" 2>/dev/null
            wait "$outer"
            cat "$work/$name.out" "$log"
            return
        fi
        sleep 0.1
    done
    [ -n "$(processes_left)" ] || fail "$name: the run's processes are not found (the check below would see none)"
    # The tray's "Settings...", as its menu thread posts it: the settings
    # dialog opens while the wallpaper runs on.
    if [ -n "$settings" ]; then
        run_beside "$tray_command" 1004 "Tickwell 3D Screensaver 1.0 Configuration" >>"$work/$name.out" 2>&1 ||
            fail "$name: the tray's \"Settings...\" opened no settings dialog"
        grep -q "Total video memory used:" "$log" && ! grep -q "Deleting resources" "$log" ||
            fail "$name: the wallpaper does not run on beside the settings"
    fi
    kill "-$signal" "$outer"
    wait "$outer" && status=0 || status=$?
    [ "$status" = 130 ] || fail "$name: the run ended with exit code $status, not 130"
    grep -qF "the program has ended (exit code 0 of its own)" "$work/$name.out" ||
        fail "$name: the run did not say that the program has ended by itself"
    if [ -n "$settings" ]; then
        grep -qF "the settings program is closed with Wine" "$work/$name.out" ||
            fail "$name: the run did not close the settings program"
    fi
    for name_and_line in "Deleting resources completed" "Release m_pD3D"; do
        grep -qF "$name_and_line" "$log" || fail "$name: the log has no \"$name_and_line\""
    done
    [ "$(last_log_line)" = "Release m_pD3D" ] ||
        fail "$name: the log does not end with the shutdown: $(last_log_line)"
    expect_nothing_left "$name"
}

# A known desktop to give back, set in the test's prefix (made here the first
# time).
"$repo/scripts/harness.sh" bash -c '
    reg() { /usr/lib/wine/wine64 reg add "$@" /f >/dev/null 2>&1; }
    reg "HKCU\Control Panel\Desktop" /v Wallpaper /t REG_SZ /d "C:\users\Public\my garden.bmp"
    reg "HKCU\Control Panel\Desktop" /v WallpaperStyle /t REG_SZ /d 10
    reg "HKCU\Control Panel\Colors" /v Background /t REG_SZ /d "58 110 165"' >"$work/prepare.out" 2>&1 ||
    { cat "$work/prepare.out"; exit 1; }
before=$(desktop_state)
grep -q "my garden" <<<"$before" || fail "the desktop was not set: $before"

# While the harness starts: it waits for the Wine prefix, whose lock this
# test holds meanwhile.
exec 8>"$prefix.lock"
flock 8
run_and_stop_early interrupt-while-the-harness-starts INT "running_command flock" harness
flock -u 8
exec 8>&-
# While the program starts: it exists (its log is open) and has drawn no
# frame.
run_and_stop_early interrupt-while-the-program-starts INT \
    '[ -s "$log" ] && ! grep -q "Deleting splash screen" "$log"' program

run_and_stop wallpaper INT /w
after=$(desktop_state)
[ "$after" = "$before" ] || fail "the wallpaper did not give the desktop back: before: $before; after: $after"
grep -q "stand-in desktop" "$work/wallpaper.out" || fail "the wallpaper run did not start the stand-in shell"

run_and_stop wallpaper-settings INT --settings /w
after=$(desktop_state)
[ "$after" = "$before" ] || fail "the wallpaper with the settings open did not give the desktop back: before: $before;" \
    "after: $after"

run_and_stop screensaver TERM

echo "$failures failure(s)"
[ "$failures" = 0 ]
