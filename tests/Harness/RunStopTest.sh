#!/usr/bin/env bash
# Runs of the real renderer program as ./tickwell run starts them
# (scripts/apart.sh over the harness and scripts/run-program.sh), each ended
# by a signal to its outermost process once the program draws: SIGINT (what
# Ctrl-C sends) to a wallpaper run, also to one whose tray item
# "Settings..." has opened the settings program, and SIGTERM to a
# screensaver run. Each must end as a key press would end it: the log ends
# with the shutdown lines, the run says that the program has ended and ends
# with exit code 130, nothing of it is left running (the settings program
# neither), and the wallpaper gives the user's desktop back; the Ctrl-C
# reaches the processes of the program's script once. The screensaver's
# Unix side is held after its Windows side has ended (Wine's server kills
# it): the run still says the program's own code. Two runs are
# ended earlier: one while the harness starts (it waits for the Wine prefix,
# before the program exists), which must say so in one line, take down what
# it started (a process of its Wine that its server no longer knows too) and
# end with 130; one while the program starts (before its first frame), which
# must end as above, as must one whose Ctrl-C comes just after the program's
# script has taken it over. And runs through all the layers of ./tickwell
# run that can run beside the other tests are stopped at moments across
# their first two seconds, with a busy loop on every processor beside them:
# each must end in one of those two ways; started in the background, each
# starts itself again first (it ignores SIGINT until then), and must not
# catch SIGTERM before, which the new start would forget. The runs have a
# Wine prefix and server of their own (the end of a run takes its Wine down)
# and a virtual display of their own, whose picture they copy to latest.png.
# A program that has taken the request to quit is given as long as it needs
# to end by itself (a first frame can take more than the run's ten seconds
# on a busy machine); only a hang keeps it from ending. And a run beside a
# process outside it that carries its Wine prefix and is named as its
# settings program, and beside programs so named that start and end all the
# while, started with that prefix in its environment, must end with its
# program's exit code, say only its own lines, leave that process running
# and leave no file in its build tree (one of its own). A run of the testing
# mode whose Unix side is held so ends with its program's 0.
#   RunStopTest.sh renderer.exe TrayCommand.exe
set -uo pipefail
# A process namespace of the test's own: the processes it looks through
# (and kills, when a run left them) are its own.
if [ -z "${TW_RUN_STOP_TEST_NAMESPACE:-}" ]; then
    TW_RUN_STOP_TEST_NAMESPACE=1 exec unshare --pid --fork --kill-child --mount-proc --propagation unchanged \
        bash "$0" "$@"
fi
unset TW_RUN_STOP_TEST_NAMESPACE
repo=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
tray_command=$2
work=$PWD
# Given to the runs alone (not exported): a process that has them in its
# environment is one of the runs', this script's helpers are not.
wine_dir="$work/wine"
# A virtual display whose picture the run copies, as ./tickwell run's.
fbdir="$work/framebuffer"
mkdir -p "$fbdir"
unset TW_DISPLAY TW_WINE_DIR TW_FBDIR TW_HOST_DISPLAY
prefix="$wine_dir/prefix"
# The seconds a run gives its program to end after the request: the hang
# limit of the waits below.
end_grace=600
log="$prefix/drive_c/windows/system32/Tickwell.log"
# The line of a run stopped before its program exists.
TW_RUN_STOPPED_EARLY=$(bash -c '. "$1/scripts/common.sh" && echo "$TW_RUN_STOPPED_EARLY"' _ "$repo")
# The build tree, whose tools the runs use, and the descriptor of a run's
# Ctrl-C hand-over (scripts/apart.sh).
build=$(bash -c '. "$1/scripts/common.sh" && echo "$TW_BUILD"' _ "$repo")
ctrl_c_fd=$(bash -c '. "$1/scripts/common.sh" && echo "$TW_CTRL_C_FD"' _ "$repo")
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Processes of the test's runs: each has the test's Wine prefix in its
# environment (the display server too: the harness exports it first), or
# its Wine folder (the run's scripts before the harness); only this test's
# processes are seen, and those the test started beside a run (bystanders)
# are not the run's. One grep reads every process's environment: a program
# per process would make hundreds of processes a call, and on a busy
# machine (the renderers of other tests beside it) those alone took
# minutes.
bystanders=" "
run_pids() {
    local environ pid
    for environ in $(grep -lzxF -e "WINEPREFIX=$prefix" -e "TW_WINE_DIR=$wine_dir" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ "$bystanders" == *" $pid "* ]] || echo "$pid"
    done
}
# The processes of the run inside its own process namespace (the harness's).
inside_run() {
    local pid
    for pid in $(run_pids); do
        [ -e "/proc/$pid/ns/pid" ] && ! [ "/proc/$pid/ns/pid" -ef /proc/$$/ns/pid ] && echo "$pid"
    done
    return 0
}
# Runs a command in the process namespace, mounts, root and folder of a
# process of the run.
in_run() {  # pid command [args...]
    local pid=$1
    shift
    nsenter --target "$pid" --pid --mount --root --wd -- "$@"
}
processes_left() {
    local pid left=
    for pid in $(run_pids); do
        left+=" $pid:$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | cut -c1-80)"
    done
    echo "$left"
}

# What brings about what the waits below wait for: the runs' processes (the
# busy loops and bystanders beside them are no progress of theirs).
progress_pids() { run_pids; }

. "$repo/tests/Harness/wait.sh"

# Starts a run in the background (its outermost process in outer, also in
# its environment as TW_TEST_OUTER) as ./tickwell run's last layers start
# it, with the test's Wine folder and display, and the program's script.
# With late_unix_end set, the renderer's Unix side does not end by itself
# once the program has ended (tests/Harness/LateUnixEnd.c), as on a busy
# machine: Wine's server kills it, and the run must still report the code
# the program ended with.
program_script=("$repo/scripts/run-program.sh")
late_unix_end=
late_mark="$work/late-unix-end.held"
late_library="$work/late-unix-end.so"
gcc -shared -fPIC -o "$late_library" "$repo/tests/Harness/LateUnixEnd.c" || exit 1
start_run() {  # name program-arguments...
    local name=$1
    shift
    rm -f "$log" latest.png "$late_mark"
    (
        export TW_WINE_DIR="$wine_dir" TW_FBDIR="$fbdir" TW_RUN_END_GRACE=$end_grace TW_TEST_OUTER=$BASHPID
        [ -z "$late_unix_end" ] || export LD_PRELOAD="$late_library" TW_LATE_UNIX_END_MARK="$late_mark"
        exec "$repo/scripts/apart.sh" --run "$repo/scripts/harness.sh" "${program_script[@]}" "$exe" "$@"
    ) >"$work/$name.out" 2>&1 &
    outer=$!
}
# Whether the renderer's Unix side was held after its end, as asked.
expect_held() {  # name
    [ -e "$late_mark" ] || fail "$1: the renderer's Unix end was not held (the case did not arise)"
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

# Runs a Windows program beside the run's own: in its process namespace and
# Wine prefix, with its Wine server and on its display (read from a process
# of the run).
run_beside() {
    local pid display=
    for pid in $(inside_run); do
        display=$({ tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -m 1 '^DISPLAY=')
        [ -n "$display" ] && break
    done
    [ -n "$display" ] || return 1
    in_run "$pid" env WINEPREFIX="$prefix" HOME="$wine_dir/home" "$display" WINEDEBUG=-all /usr/lib/wine/wine64 "$@" </dev/null
}

# Whether a run's Ctrl-C has an owner: the byte of its hand-over (a pipe
# that its outermost process, scripts/apart.sh, holds with "x" and a line's
# end in it) has been read, by apart.sh at the Ctrl-C or by the program's
# script before. Looked at without reading it.
ctrl_c_owned() {  # outer
    python3 - "/proc/$1/fd/$ctrl_c_fd" <<'PY'
import array, fcntl, os, sys, termios
try:
    fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
except OSError:
    sys.exit(1)
waiting = array.array("i", [0])
fcntl.ioctl(fd, termios.FIONREAD, waiting)
sys.exit(0 if waiting[0] < 2 else 1)
PY
}

# The last line of the program's log, without its time stamp.
last_log_line() {
    tail -n 1 "$log" 2>/dev/null | tr -d '\r' | sed 's/^[0-9:]* - //'
}

# The end of a run's checks: nothing of it may be left running (what still
# ends is waited for; what is left, in this test's namespace, is then
# killed, so that the next run is judged by itself); after a failure, the
# run's output is shown.
expect_nothing_left() {  # name
    if ! wait_until '[ -z "$(processes_left)" ]'; then
        fail "$1: left running:$(processes_left)"
        kill -KILL $(run_pids) 2>/dev/null
    fi
    if [ "$failures" != 0 ]; then
        cat "$work/$1.out"
    fi
}

# Whether a process of the runs runs a command line that starts so.
running_command() {
    [[ "$(processes_left)" == *" "*:"$1"* ]]
}

# Waits for the run to end after its signal; false when it did not, and it
# is then killed.
wait_for_end() {  # outer
    local ending=$1
    wait_until '! kill -0 "$ending" 2>/dev/null' "$ending" && return 0
    kill -KILL "$ending" 2>/dev/null
    return 1
}

# The checks of a run ended before the program drew. Before the program
# exists, the run says so in one line and nothing of the program is written;
# once it exists, it is asked to quit and ends by itself, its log ending with
# the line of a quit while it loads or with the shutdown's.
expect_stopped_early() {  # name program|harness
    local name=$1 out last
    out=$(cat "$work/$name.out")
    if [ "$2" = harness ]; then
        [ "$(grep -cxF "[tickwell] $TW_RUN_STOPPED_EARLY" <<<"$out")" = 1 ] ||
            fail "$name: the run did not say once that it was interrupted before the program started"
        grep -qF "ending the program" <<<"$out" && fail "$name: the run ended a program that should not exist"
        [ ! -e "$log" ] || fail "$name: the program wrote a log"
    else
        grep -qF "ending the program" <<<"$out" || fail "$name: the run did not say that it ends the program"
        grep -qF "the program has ended (exit code 0 of its own)" <<<"$out" ||
            fail "$name: the run did not say that the program has ended by itself"
        grep -qF "$TW_RUN_STOPPED_EARLY" <<<"$out" &&
            fail "$name: the run said that it was interrupted before the program started"
        last=$(last_log_line)
        [ "$last" = "Asked to quit while loading" ] || [ "$last" = "Release m_pD3D" ] ||
            fail "$name: the log does not end with a quit: $last"
    fi
}

# A run ended by a signal before the program has drawn, at the moment the
# command given first succeeds.
run_and_stop_early() {  # name signal moment program|harness program-arguments...
    local name=$1 signal=$2 moment=$3 stage=$4 outer status
    shift 4
    start_run "$name" "$@"
    if ! wait_until "$moment" "$outer"; then
        fail "$name: the moment to stop it did not come"
        kill -TERM "$outer" 2>/dev/null
        wait_for_end "$outer"
        cat "$work/$name.out"
        return
    fi
    kill "-$signal" "$outer"
    wait_for_end "$outer" || fail "$name: the run did not end"
    wait "$outer" && status=0 || status=$?
    [ "$status" = 130 ] || fail "$name: the run ended with exit code $status, not 130"
    expect_stopped_early "$name" "$stage"
    expect_nothing_left "$name"
}

# Whether the run's outermost script (scripts/apart.sh) has set its trap:
# SIGINT is caught. A signal before that ends it without a word, whatever
# it would say. Started in the background, the script starts itself again
# first, with SIGINT back; seen catching SIGTERM while it still ignores
# SIGINT, it could take a signal that the new start would forget:
# caught_before_restart is then set. The status file is read whole, in one
# read: the kernel makes it anew at each read that follows a seek, so lines
# read one by one (bash's read seeks back after each line) may come from two
# moments, across the restart (SIGINT ignored in the first, SIGTERM caught in
# the second).
caught_before_restart=
answers_sigint() {  # pid
    local args status line ignored= caught=
    mapfile -d '' args 2>/dev/null <"/proc/$1/cmdline" || return 1
    [[ "${args[1]:-}" == */apart.sh ]] || return 1
    mapfile -t status 2>/dev/null <"/proc/$1/status" || return 1
    for line in "${status[@]}"; do
        case $line in
            SigIgn:*) ignored=$((16#${line#SigIgn:$'\t'})) ;;
            SigCgt:*) caught=$((16#${line#SigCgt:$'\t'})) ;;
        esac
    done
    [ -n "$ignored" ] && [ -n "$caught" ] || return 1
    ((ignored & 2 && caught & 1 << 14)) && caught_before_restart=1
    ((!(ignored & 2) && caught & 2))
}

# A run through the layers of ./tickwell run that can run beside the other
# tests (the root, entered again inside it, where it is ready; the run
# script, without its build, since the other tests use the build tree; the
# harness; the program's script), stopped with SIGINT the given seconds
# after it can answer it: sent to its process group, as Ctrl-C at a
# terminal sends it (the run leads a session of its own), so that the
# processes it waits for get it too, or to its process alone, as kill sends
# it to ./tickwell. It must end with 130, before the program has started or
# while it starts (checked as above), say nothing but its own lines, and
# leave nothing running. A run that goes on (the signal lost) has its
# program draw.
run_and_stop_at() {  # name seconds group|process
    local name=$1 moment=$2 target outer status started=$SECONDS
    rm -f "$log"
    busy_loops -CONT
    TW_WINE_DIR="$wine_dir" TW_RUN_DIR="$work/run" TW_RUN_NO_BUILD=1 TW_RUN_END_GRACE=$end_grace \
        setsid "$repo/scripts/apart.sh" --run "$repo/scripts/enter.sh" scripts/run.sh >"$work/$name.out" 2>&1 &
    outer=$!
    # Watched without a pause, so that the first moment is the earliest.
    until answers_sigint "$outer"; do
        kill -0 "$outer" 2>/dev/null && ((SECONDS - started < 600)) || break
    done
    [ -z "$caught_before_restart" ] ||
        fail "$name: the run caught SIGTERM before it started itself again: a signal then would have been lost"
    caught_before_restart=
    if ! answers_sigint "$outer"; then
        fail "$name: the run ended or hung before it could answer SIGINT"
        kill -TERM "$outer" 2>/dev/null
        wait_for_end "$outer"
        cat "$work/$name.out"
        return
    fi
    [ "$moment" = 0 ] || sleep "$moment"
    target=$outer
    [ "$3" = process ] || target=-$outer
    kill -INT -- "$target"
    # The loops keep every processor busy until the Ctrl-C has an owner that
    # answers it (the run has noted who took it), and pause while the run
    # ends: with every processor it may use held by them, this machine's
    # scheduler can leave a process of a new session (the run's scripts)
    # without processor time for minutes (seen on two processors).
    wait_until 'ctrl_c_owned "$outer"' "$outer"
    busy_loops -STOP
    wait_until '! kill -0 "$outer" 2>/dev/null || grep -q "Deleting splash screen" "$log" 2>/dev/null' "$outer"
    if kill -0 "$outer" 2>/dev/null; then
        if grep -q "Deleting splash screen" "$log" 2>/dev/null; then
            fail "$name: the run went on after SIGINT: the program drew"
        else
            fail "$name: the run did not end"
        fi
        kill -INT -- "-$outer"
        wait_for_end "$outer"
    fi
    wait "$outer" && status=0 || status=$?
    [ "$status" = 130 ] || fail "$name: the run ended with exit code $status, not 130"
    grep -v '^\[tickwell\] ' "$work/$name.out" && fail "$name: the run said more than its own lines (above)"
    if grep -qF "ending the program" "$work/$name.out"; then
        expect_stopped_early "$name" program
    else
        expect_stopped_early "$name" harness
    fi
    expect_nothing_left "$name"
}


run_and_stop() {  # name signal [--settings] program-arguments...
    local name=$1 signal=$2 outer status settings=
    shift 2
    if [ "${1:-}" = --settings ]; then
        settings=1
        shift
    fi
    start_run "$name" "$@"
    if ! wait_until 'grep -q "Deleting splash screen" "$log" 2>/dev/null && [ -s latest.png ]' "$outer"; then
        fail "$name: the program drew no frame"
        kill -TERM "$outer" 2>/dev/null
        wait_for_end "$outer"
        cat "$work/$name.out" "$log"
        return
    fi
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
    wait_for_end "$outer" || fail "$name: the run did not end"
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
TW_WINE_DIR="$wine_dir" "$repo/scripts/harness.sh" bash -c '
    reg() { /usr/lib/wine/wine64 reg add "$@" /f >/dev/null 2>&1; }
    reg "HKCU\Control Panel\Desktop" /v Wallpaper /t REG_SZ /d "C:\users\Public\my garden.bmp"
    reg "HKCU\Control Panel\Desktop" /v WallpaperStyle /t REG_SZ /d 10
    reg "HKCU\Control Panel\Colors" /v Background /t REG_SZ /d "58 110 165"' >"$work/prepare.out" 2>&1 ||
    { cat "$work/prepare.out"; exit 1; }
before=$(desktop_state)
grep -q "my garden" <<<"$before" || fail "the desktop was not set: $before"

# While the harness starts: it waits for the Wine prefix, whose lock this
# test holds meanwhile. A process of the run's Wine that Wine's server does
# not end (one caught in its start as the server was taken down waits for
# ever) stands beside it, in the run's namespace: the run must take it down
# too.
start_stray() {
    local pid
    pid=$(inside_run | head -n 1)
    [ -n "$pid" ] || return 1
    # Started from a subshell, so that its end (killed with the run) is not
    # reported here.
    (in_run "$pid" setsid env WINEPREFIX="$prefix" sleep 100000 </dev/null >/dev/null 2>&1 &)
}
exec 8>"$prefix.lock"
flock 8
run_and_stop_early interrupt-while-the-harness-starts INT "running_command flock && start_stray" harness
flock -u 8
exec 8>&-
# While the program starts: it exists (its log is open) and has drawn no
# frame.
run_and_stop_early interrupt-while-the-program-starts INT \
    '[ -s "$log" ] && ! grep -q "Deleting splash screen" "$log"' program

# Just after the program's script has read the hand-over's byte, before
# its next command: its read of the hand-over sends SIGINT to the run's
# init (as the run's outermost process passes Ctrl-C on) and waits there
# until the init has passed it on to the script (its trap has run). The Ctrl-C is the
# script's: the run ends as one that came while the program starts, and
# says so.
program_script=(bash -c '
    read() {
        local rc=0
        builtin read "$@" || rc=$?
        if [[ " $* " == *" -u "* ]] && [ -z "${sent:-}" ]; then
            sent=1
            echo "the hand-over was read: SIGINT to the run" >&2
            kill -INT 1
            until [ -n "${tw_interrupted:-}" ]; do sleep 0.05 || true; done
        fi
        return "$rc"
    }
    script=$1
    shift
    . "$script" "$@"' run-program "$repo/scripts/run-program.sh")
name=interrupt-just-after-the-take-over
start_run "$name"
program_script=("$repo/scripts/run-program.sh")
wait_for_end "$outer" || fail "$name: the run did not end"
wait "$outer" && status=0 || status=$?
[ "$status" = 130 ] || fail "$name: the run ended with exit code $status, not 130"
grep -qF "the hand-over was read" "$work/$name.out" || fail "$name: the SIGINT was not sent after the take-over"
expect_stopped_early "$name" program
expect_nothing_left "$name"

# Across the first two seconds, with every processor busy.
busy=()
busy_loops() {  # signal
    [ "${#busy[@]}" = 0 ] || kill "$1" "${busy[@]}" 2>/dev/null
}
# A paused loop ends only once resumed.
trap 'busy_loops -TERM; busy_loops -CONT' EXIT
for ((i = 0; i < $(nproc); ++i)); do
    (while :; do :; done) &
    busy+=($!)
done
for moment in 0:group 0:process 0.05:group 0.1:process 0.2:group 0.3:process 0.5:group 0.75:process \
    1:group 1.25:process 1.5:group 2:process; do
    run_and_stop_at "stop-at-${moment%:*}-seconds-to-the-${moment#*:}" "${moment%:*}" "${moment#*:}"
done
busy_loops -TERM
busy_loops -CONT
wait "${busy[@]}" 2>/dev/null
busy=()

# A Ctrl-C that comes once the program's script has taken it over is
# passed on once: the script answers it, and a repeat would reach what it
# starts to end the program (the quit request, a Wine console program, ends
# on SIGINT). A process in the script's process group, started as it takes
# Ctrl-C over, counts the SIGINTs that reach it.
cat >"$work/sigint-count.sh" <<'COUNT'
seen=0
trap '((++seen > 1)) && echo "a repeated SIGINT reached the processes of the program'"'"'s script" >&2' INT
while :; do sleep 0.05; done
COUNT
program_script=(bash -c '
    read() {
        local rc=0
        builtin read "$@" || rc=$?
        if [[ " $* " == *" -u "* ]] && [ -z "${counting:-}" ]; then
            counting=1
            env --default-signal=INT bash "$counter" </dev/null &
        fi
        return "$rc"
    }
    counter=$1 script=$2
    shift 2
    . "$script" "$@"' run-program "$work/sigint-count.sh" "$repo/scripts/run-program.sh")
run_and_stop wallpaper INT /w
program_script=("$repo/scripts/run-program.sh")
grep -F "a repeated SIGINT" "$work/wallpaper.out" && fail "wallpaper: Ctrl-C was passed on again after the program's script had taken it"
after=$(desktop_state)
[ "$after" = "$before" ] || fail "the wallpaper did not give the desktop back: before: $before; after: $after"
grep -q "stand-in desktop" "$work/wallpaper.out" || fail "the wallpaper run did not start the stand-in shell"

run_and_stop wallpaper-settings INT --settings /w
after=$(desktop_state)
[ "$after" = "$before" ] || fail "the wallpaper with the settings open did not give the desktop back: before: $before;" \
    "after: $after"

# Its Unix side held after its end: Wine's server kills it.
late_unix_end=1
run_and_stop screensaver TERM
expect_held screensaver
late_unix_end=

# Beside a run: a process outside it that carries its Wine prefix and is
# named as its settings program would be, and programs so named that start
# and end all the while. The run is started with that prefix in its
# environment, as from a shell that keeps it to look at the registry with
# Wine's tools. It has a build tree of its own, with links to the programs
# and tools it uses in the shared one (which the other tests use
# meanwhile), and leaves nothing there.
own_build="$work/build"
rm -rf "$own_build"
mkdir -p "$own_build/tools"
ln -s "$build/bin" "$own_build/bin"
ln -s "$build/tools/QuitRequest.exe" "$build/tools/StandInShell.exe" "$build/tools/ProgramEnd.exe" "$own_build/tools/"
build_files() { (cd "$own_build" && find . | sort); }
files_before=$(build_files)
(export WINEPREFIX="$prefix" && exec -a 'Z:\bin\Tickwell 3D Screensaver.scr' sleep 100000) &
bystander=$!
bystanders=" $bystander "
# Five a second: a faster churn costs half a processor in forks alone,
# which on two processors starved the run's program for minutes.
(while :; do
    (exec -a 'Tickwell 3D Screensaver.scr' sleep 0.2)
done) &
churn=$!
export WINEPREFIX="$prefix"
TW_BUILD=$own_build start_run beside /TESTINGMODE=1,1,0
unset WINEPREFIX
wait_for_end "$outer" || fail "beside: the run did not end"
wait "$outer" && status=0 || status=$?
[ "$status" = 0 ] || fail "beside: the run ended with exit code $status, not its program's 0"
grep -v '^\[tickwell\] ' "$work/beside.out" && fail "beside: the run said more than its own lines (above)"
grep -F "settings program" "$work/beside.out" && fail "beside: the run took a program outside it for its settings program"
kill -0 "$bystander" 2>/dev/null || fail "beside: the run ended a process outside it that carries its Wine prefix"
[ "$(build_files)" = "$files_before" ] ||
    fail "beside: the run left files in its build tree: $(comm -13 <(echo "$files_before") <(build_files) | tr '\n' ' ')"
kill "$churn" "$bystander" 2>/dev/null
wait "$churn" "$bystander" 2>/dev/null
bystanders=" "
expect_nothing_left beside

# The testing mode, its Unix side held after its end: the run ends with the
# program's own 0.
late_unix_end=1
start_run late-unix-end /TESTINGMODE=1,1,0
late_unix_end=
wait_for_end "$outer" || fail "late-unix-end: the run did not end"
wait "$outer" && status=0 || status=$?
[ "$status" = 0 ] || fail "late-unix-end: the run ended with exit code $status, not its program's 0"
grep -v '^\[tickwell\] ' "$work/late-unix-end.out" && fail "late-unix-end: the run said more than its own lines (above)"
expect_held late-unix-end
expect_nothing_left late-unix-end

echo "$failures failure(s)"
[ "$failures" = 0 ]
