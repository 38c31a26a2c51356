#!/usr/bin/env bash
# The ./tickwell commands, ended the ways a user ends them, in a checkout of
# their own (the scripts as they are, a build tree of their own holding the
# built programs, and a small project of two tests in place of the real
# one, so that `test` has nothing to build): whatever ends a command ends
# everything it started.
# - The first fetch of Debian's dumb-init on a cache of its own (a stand-in for
#   apt-get that waits), ended by SIGINT, SIGTERM or SIGHUP: the command
#   ends with 130, and nothing of the fetch is left, running or in the
#   cache; killed outright, its work folder is removed by the next fetch.
# - A run whose program draws, and a test run whose test runs, each killed
#   outright (SIGKILL) after a run of the same command that ended by
#   itself: nothing of them is left running, nothing is left in the build
#   tree that was not there before it started, its lock is free, and the
#   next run of the screensaver's testing mode ends with 0.
# - A run on a terminal that closes: its program is asked to quit and ends
#   by itself (its log ends with its shutdown), and the run ends with 130.
# - SIGINT sent at moments 50 ms apart across the test command's harness
#   start, to its process group (as Ctrl-C) or to its process alone: each
#   run ends with 130 and leaves nothing running, and no shell of the
#   harness catches SIGTERM or SIGHUP with a trap meanwhile.
# - The next test runs remove the folders of the test run killed before;
#   two test runs on one build tree at once, the second from ./tickwell
#   shell, both pass, and the second's sweeps leave the first's live
#   sandbox.
# - ./tickwell shell under an interactive shell on a terminal, a job of it
#   as any program: Ctrl-Z gives the prompt back with the command stopped
#   (one that reads the terminal, and one that does not), and fg gives the
#   command the terminal again; started with & it leaves the shell the
#   terminal, a read of the terminal stops the job until fg, and a stop of
#   the command alone (kill -STOP) stops the job; a signal sent to
#   ./tickwell alone and one sent to the job each reach the command once;
#   Ctrl-C ends it with 130; the shell it opens, started again and again
#   with a line typed at once, never stops by itself and gets the line,
#   has job control of its own, and suspend gives the prompt back until fg.
#   CommandsTest.sh renderer.exe settings.scr QuitRequest.exe StandInShell.exe SandboxProbe.exe ProgramEnd.exe
set -uo pipefail
# A process namespace of the test's own: every process in it but the
# test's shell is one the commands started.
if [ -z "${TW_COMMANDS_TEST_NAMESPACE:-}" ]; then
    TW_COMMANDS_TEST_NAMESPACE=1 exec unshare --pid --fork --kill-child --mount-proc --propagation unchanged \
        bash "$0" "$@"
fi
unset TW_COMMANDS_TEST_NAMESPACE
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$PWD
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The checkout: the entry point and the scripts, the toolchain file the
# build names, and a project whose tests run the sandbox probe: one that
# waits until released, one that ends at once. What the commands use is in
# it (the build root sees only the checkout).
checkout="$work/checkout"
build="$checkout/build"
rm -rf "$checkout"
mkdir -p "$checkout/cmake" "$checkout/tests/waits" "$checkout/tests/quick" "$build/bin" "$build/tools" "$build/wine"
cp -a "$repo/tickwell" "$repo/scripts" "$checkout/"
cp "$repo/cmake/mingw-w64.cmake" "$checkout/cmake/"
cp -l "$1" "$build/bin/Tickwell 3D Screensaver.exe"
cp -l "$2" "$build/bin/Tickwell 3D Screensaver.scr"
cp -l "$3" "$build/tools/QuitRequest.exe"
cp -l "$4" "$build/tools/StandInShell.exe"
cp -l "$5" "$build/tools/SandboxProbe.exe"
cp -l "$6" "$build/tools/ProgramEnd.exe"
release="$checkout/tests/release"
cat >"$checkout/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(CommandsTestProject NONE)
enable_testing()
add_test(NAME waits COMMAND \${CMAKE_CROSSCOMPILING_EMULATOR} "$build/tools/SandboxProbe.exe" make "$release"
    WORKING_DIRECTORY "$checkout/tests/waits")
add_test(NAME quick COMMAND \${CMAKE_CROSSCOMPILING_EMULATOR} "$build/tools/SandboxProbe.exe" look
    WORKING_DIRECTORY "$checkout/tests/quick")
EOF
# The tests' template Wine prefix is the build tree's (only read: the
# sandboxes lay their own layers over it); the runs make their own.
cp -al "$TW_SANDBOX_TEMPLATE" "$build/wine/template"
log="$build/wine/prefix/drive_c/windows/system32/Tickwell.log"

# A command of the checkout, as a user starts it at a terminal: a session
# of its own, the environment of a login (not the harness's), no program
# built (the build tree has them); in the background, its outermost process
# in outer. A program that has taken the request to quit is given as long
# as it needs to end by itself (on a busy machine a first frame can take
# longer than the run's ten seconds).
command_env=(env -i PATH="$PATH" HOME=/root LANG=C.UTF-8 TW_CACHE="$TW_CACHE" TICKWELL_JOBS=2
    TW_RUN_NO_BUILD=1 TW_RUN_END_GRACE=600)
start() {  # name command [args...]
    local name=$1
    shift
    # Emptied before the command starts, here: the background shell would
    # empty it only once it runs, and a wait for a line of this command
    # could find the last test run's meanwhile.
    : >"$work/$name.out"
    (cd "$checkout" && exec setsid "${command_env[@]}" ./tickwell "$@") >>"$work/$name.out" 2>&1 </dev/null &
    outer=$!
}

# The processes of the namespace but the test's shell (and the subshell
# that looks), ended ones aside.
others() {
    local f stat pid
    for f in /proc/[0-9]*/stat; do
        read -r stat 2>/dev/null <"$f" || continue
        pid=${stat%% *}
        [ "$pid" != 1 ] && [ "$pid" != "$BASHPID" ] || continue
        set -- ${stat##*) }
        [ "$1" != Z ] || continue
        echo "$pid:$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | cut -c1-80)"
    done
}
. "$repo/tests/Harness/wait.sh"
# A whole test run is waited for here: twenty minutes before a wait is
# taken for a hang.
wait_limit=1200
# Waits for the command to end; its exit code in status (none when it hung,
# and it is then killed).
wait_for_end() {  # name outer
    status=
    if ! wait_until "! kill -0 $2 2>/dev/null" "$2"; then
        fail "$1: the command did not end"
        kill -KILL "$2" 2>/dev/null
    fi
    wait "$2"
    status=$?
}
# Nothing the commands started may be left running: what still ends is
# waited for; what is left is then killed, so that the next case is judged
# by itself. After a failure, the command's output is shown.
expect_nothing_left() {  # name
    if ! wait_until '[ -z "$(others)" ]'; then
        fail "$1: left running: $(others | tr '\n' ' ')"
        others | cut -d: -f1 | xargs -r kill -KILL 2>/dev/null
    fi
    [ "$failures" = 0 ] || cat "$work/$1.out"
}
drawing() { grep -q "Deleting splash screen" "$log" 2>/dev/null; }
# The screensaver's testing mode, one picture: it must end with 0.
testing_mode_ends() {  # name
    start "$1" run /TESTINGMODE=1,1,0
    wait_for_end "$1" "$outer"
    [ "$status" = 0 ] || fail "$1: the next run of the testing mode ended with exit code $status, not 0"
    expect_nothing_left "$1"
}
# What a command killed outright leaves: nothing running, nothing in the
# build tree but what was there before it started, the build tree's lock
# free. What a command makes there and keeps when it ends by itself (the
# build tree's lock, the run's folder, what the first test run configures)
# is there before: a run of the same command that ended by itself comes
# first.
expect_killed_cleanly() {  # name entries-before-its-start
    local entries
    wait_for_end "$1" "$outer"
    [ "$status" = 137 ] || fail "$1: the command was not killed (exit code $status)"
    expect_nothing_left "$1"
    entries=$(ls -A "$build")
    [ "$entries" = "$2" ] || fail "$1: the build tree has new entries: $(comm -13 <(echo "$2") <(echo "$entries") | tr '\n' ' ')"
    flock -n "$build/.tickwell.lock" true || fail "$1: the build tree's lock is held with nothing left running"
}

# The first command on a cache without Debian's dumb-init fetches it
# (scripts/init.sh), before the command's process namespace exists. A
# stand-in for apt-get, first on the command's path, is the fetch: it notes
# the folder it fetches into, then waits while the file "hold" is there (a
# slow mirror), else puts a small package of that name there. SIGINT to the
# command's process group (as Ctrl-C), SIGTERM and SIGHUP to its process
# meanwhile end it with 130 and leave nothing of the fetch: nothing running,
# no work folder in the cache. One killed outright leaves its work folder,
# and the next fetch removes it.
fetch="$work/fetch"
rm -rf "$fetch"
mkdir -p "$fetch/bin" "$fetch/package/DEBIAN" "$fetch/package/usr/bin"
cat >"$fetch/bin/apt-get" <<EOF
#!/bin/sh
[ "\$1" = download ] || exit 0
pwd >"$fetch/fetched"
[ ! -e "$fetch/hold" ] || exec sleep infinity
cp "$fetch/dumb-init_1_all.deb" .
EOF
printf '#!/bin/sh\n' >"$fetch/package/usr/bin/dumb-init"
chmod +x "$fetch/bin/apt-get" "$fetch/package/usr/bin/dumb-init"
printf '%s\n' "Package: dumb-init" "Version: 1" "Architecture: all" "Maintainer: Tickwell tests <tests@localhost>" \
    "Description: a stand-in" >"$fetch/package/DEBIAN/control"
dpkg-deb --build "$fetch/package" "$fetch/dumb-init_1_all.deb" >/dev/null || fail "fetch: no package could be made"
fetch_env=("${command_env[@]}" PATH="$fetch/bin:$PATH" TW_CACHE="$fetch/cache")
work_folders() { compgen -G "$fetch/cache/init-work.*"; }
for way in INT:group TERM:process HUP:process KILL:process; do
    signal=${way%:*}
    name=fetch-$signal
    : >"$fetch/hold"
    rm -f "$fetch/fetched"
    : >"$work/$name.out"
    (cd "$checkout" && exec setsid "${fetch_env[@]}" ./tickwell build) >>"$work/$name.out" 2>&1 </dev/null &
    outer=$!
    wait_until '[ -s "$fetch/fetched" ]' "$outer" || fail "$name: the fetch did not start"
    if [ "${way#*:}" = group ]; then kill "-$signal" -- "-$outer"; else kill "-$signal" "$outer"; fi
    wait_for_end "$name" "$outer"
    if [ "$signal" = KILL ]; then
        [ "$status" = 137 ] || fail "$name: the command was not killed (exit code $status)"
        killed_fetch=$(cat "$fetch/fetched")
        [ -d "$killed_fetch" ] || fail "$name: the work folder of the fetch killed outright was not found: $killed_fetch"
    else
        [ "$status" = 130 ] || fail "$name: the command ended with exit code $status, not 130"
        [ -z "$(work_folders)" ] || fail "$name: the fetch left its work folder: $(work_folders)"
    fi
    expect_nothing_left "$name"
done
rm -f "$fetch/hold"
(cd "$checkout" && exec "${fetch_env[@]}" scripts/init.sh) >"$work/fetch-next.out" 2>&1 ||
    fail "fetch-next: the fetch failed: $(cat "$work/fetch-next.out")"
[ -z "$(work_folders)" ] || fail "fetch-next: work folders are left in the cache: $(work_folders)"
[ -x "$fetch/cache/init/dumb-init" ] || fail "fetch-next: the fetch put no dumb-init into the cache: $(cat "$work/fetch-next.out")"

# A run whose program draws, killed outright, after one that ended by
# itself.
testing_mode_ends before-run-killed
entries=$(ls -A "$build")
start run-killed run
wait_until drawing "$outer" || fail "run-killed: the program drew no frame"
kill -KILL "$outer"
expect_killed_cleanly run-killed "$entries"
testing_mode_ends after-run-killed

# A test run whose test runs (its program waits in its sandbox), killed
# outright, after one that ended by itself.
start before-test-killed test -R '^quick$'
wait_for_end before-test-killed "$outer"
[ "$status" = 0 ] || fail "before-test-killed: the test run ended with exit code $status, not 0"
expect_nothing_left before-test-killed
entries=$(ls -A "$build")
rm -f "$release"
start test-killed test -V -R '^waits$'
wait_until 'grep -q "made 15" "$work/test-killed.out"' "$outer" || fail "test-killed: the test did not run"
killed_harness=$(compgen -G "$build/wine/sandboxes/harness.*")
kill -KILL "$outer"
expect_killed_cleanly test-killed "$entries"
testing_mode_ends after-test-killed

# A run on a terminal that closes while its program draws.
rm -f "$log"
(cd "$checkout" && exec "${command_env[@]}" python3 - "$log" ./tickwell run) >"$work/closed-terminal.out" 2>&1 <<'PY'
import os, pty, select, sys

log, command = sys.argv[1], sys.argv[2:]
pid, terminal = pty.fork()
if pid == 0:
    os.execvp(command[0], command)

def drawing():
    try:
        with open(log, "rb") as f:
            return b"Deleting splash screen" in f.read()
    except OSError:
        return False

ended = False
while not drawing() and not ended:
    if select.select([terminal], [], [], 0.05)[0]:
        try:
            os.read(terminal, 65536)
        except OSError:
            pass
    ended = os.waitpid(pid, os.WNOHANG)[0] == pid
if ended:
    print("the run ended before its program drew")
    sys.exit(1)
os.close(terminal)
print("exit code", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
PY
grep -qx "exit code 130" "$work/closed-terminal.out" ||
    fail "closed-terminal: the run did not end with 130: $(cat "$work/closed-terminal.out")"
grep -qF "Deleting resources completed" "$log" && [ "$(tail -n 1 "$log" | tr -d '\r' | sed 's/^[0-9:]* - //')" = "Release m_pD3D" ] ||
    fail "closed-terminal: the program did not end by itself: $(tail -n 3 "$log" | tr '\n' ' ')"
expect_nothing_left closed-terminal

# SIGINT across the test command's harness start, 50 ms apart, from the
# moment its harness runs until one comes after it has started the tests.
# The /proc folder of each process whose command line begins with the
# arguments given (patterns).
processes_running() {  # argument...
    local f args i
    for f in /proc/[0-9]*/cmdline; do
        mapfile -d '' args 2>/dev/null <"$f" || continue
        for ((i = 1; i <= $#; i++)); do
            [[ "${args[i - 1]:-}" == ${!i} ]] || continue 2
        done
        echo "${f%/cmdline}"
    done
}
# Whether a process runs with these first arguments.
running() { [ -n "$(processes_running "$@")" ]; }
harness_runs() { running bash '*/scripts/harness.sh' --tests; }
# Whether a shell of the harness catches SIGTERM or SIGHUP with a trap.
# Bash runs a trap's text wherever the signal finds it, also in the shell of
# a command substitution that it has just forked, before that shell lets go
# of the trap; seen there: a syntax error that ended the harness with 2,
# and a shell that spun for ever. Seldom, so it is looked for at every
# moment, not waited for. SIGTERM and SIGHUP tell such a trap (a harness
# that trapped SIGINT trapped them with it): SIGINT bash catches by itself
# while it waits for a command in the foreground, also when it ignores it,
# for a moment.
harness_traps() {
    local folder lines line
    for folder in $(processes_running bash '*/scripts/harness.sh'); do
        mapfile -t lines 2>/dev/null <"$folder/status" || continue
        for line in "${lines[@]}"; do
            [[ "$line" == SigCgt:* ]] || continue
            ((16#${line#SigCgt:$'\t'} & (1 << 0 | 1 << 14))) && return 0
        done
    done
    return 1
}
tests_run() { running ctest; }
for ((moment = 0; ; moment++)); do
    name=interrupt-$moment
    start "$name" test -R '^quick$'
    if ! wait_until harness_runs "$outer"; then
        fail "$name: the harness did not start"
        kill -KILL "$outer"
        expect_nothing_left "$name"
        break
    fi
    sleep "$((moment / 20)).$(printf %02d $((moment % 20 * 5)))"
    late=
    ! tests_run || late=1
    ! harness_traps || fail "$name: a shell of the harness catches SIGTERM or SIGHUP with a trap"
    if ((moment % 2)); then kill -INT "$outer"; else kill -INT -- "-$outer"; fi
    wait_for_end "$name" "$outer"
    [ "$status" = 130 ] || fail "$name: the test command ended with exit code $status, not 130"
    expect_nothing_left "$name"
    [ -z "$late" ] && ((moment < 200)) || break
done
# Those that ran past their start swept the folders of the test run killed
# before.
[ -z "$killed_harness" ] || [ ! -e "$killed_harness" ] ||
    fail "the folder of the test run killed before was not removed by the next test runs"

# Two test runs on one build tree: the first waits in its test while the
# second, from ./tickwell shell, runs the other and sweeps.
rm -f "$release"
start first test -V -R '^waits$'
first=$outer
wait_until 'grep -q "made 15" "$work/first.out"' "$first" || fail "first: the test did not run"
live=$(compgen -G "$build/wine/sandboxes/harness.*/waits.*")
[ -n "$live" ] || fail "first: its running test's sandbox folder is not found"
(cd "$checkout" && exec "${command_env[@]}" ./tickwell shell 'scripts/test.sh -R "^quick$"') >"$work/second.out" 2>&1 </dev/null
status=$?
[ "$status" = 0 ] || fail "second: the test run from ./tickwell shell ended with exit code $status: $(cat "$work/second.out")"
[ -z "$live" ] || [ -d "$live" ] || fail "second: the second test run removed the first's live sandbox folder"
touch "$release"
wait_for_end first "$first"
[ "$status" = 0 ] || fail "first: the first test run ended with exit code $status"
[ -z "$(compgen -G "$build/wine/sandboxes/*")" ] || fail "the sandboxes' folders were left: $(ls -A "$build/wine/sandboxes")"
expect_nothing_left first

# ./tickwell shell under an interactive shell on a terminal of the test's
# own, typed into as a user types. Each wait ends when what is waited for
# comes, or when nothing has made progress for two minutes (as wait_until).
(cd "$checkout" && exec "${command_env[@]}" TERM=dumb PS1='[user-shell]\$ ' python3 - "$wait_limit" \
    "$repo/tests/Harness/wait.sh") >"$work/job-control.out" 2>&1 <<'PY'
import os, pty, re, select, signal, subprocess, sys, time

limit, wait_sh = int(sys.argv[1]), sys.argv[2]
pid, terminal = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])

output = b""
seen = 0  # where the next expected output is looked for
def fail(what):
    print("FAILED:", what)
    print("the terminal showed:", output.decode(errors="replace"))
    sys.exit(1)

# The processor time of the processes but this one (tests/Harness/wait.sh).
def processor_time():
    done = subprocess.run(["bash", "-c", '. "$0" && processor_time "$1"', wait_sh, str(os.getpid())],
                          stdout=subprocess.PIPE, text=True)
    return done.stdout.strip()

# With ending, the shell's end is what is waited for.
def wait_for(condition, what, ending=False):
    global output
    start = still = time.monotonic()
    last = None
    polls = 0
    while not condition():
        if select.select([terminal], [], [], 0.05)[0]:
            try:
                data = os.read(terminal, 65536)
            except OSError:
                data = b""
            if not data:
                if ending:
                    return
                fail(f"{what}: the user's shell has ended")
            output += data
        polls += 1
        if polls % 20 == 0:
            ticks = processor_time()
            if ticks != last:
                last, still = ticks, time.monotonic()
            now = time.monotonic()
            if now - still >= 120 or now - start >= limit:
                fail(f"{what}: it did not come")

def expect(pattern, what):
    global seen
    found = []
    def matched():
        m = re.search(pattern.encode(), output[seen:])
        if m:
            found.append(m)
        return m is not None
    wait_for(matched, what)
    start = seen
    seen += found[0].end()
    return found[0], output[start:seen]

def type_in(text):
    os.write(terminal, text.encode())

def status_field(pid, name):
    with open(f"/proc/{pid}/status") as f:
        return re.search(rf"^{name}:\s*(.*)$", f.read(), re.M).group(1).split()

# The fields of a process's stat after its name: its state first, then its
# parent and its process group.
def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()

# The processes whose arguments begin with these (are these alone): their
# ids and states.
def processes(*arguments, alone=False):
    found = {}
    wanted = [a.encode() for a in arguments]
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    given = f.read().split(b"\0")[:-1]
                if (given if alone else given[:len(wanted)]) != wanted:
                    continue
                found[int(entry)] = stat_fields(entry)[0]
            except OSError:
                pass
    return found

def states(*arguments, alone=False):
    return list(processes(*arguments, alone=alone).values())

# The states of the command of ./tickwell shell: the processes of the
# namespace it runs in that are in a process group of that namespace (its
# init and the process that keeps the command a job of the terminal are
# in the job's, which the namespace does not see).
def command_states():
    ours = os.stat("/proc/self/ns/pid").st_ino
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.stat(f"/proc/{entry}/ns/pid").st_ino == ours:
                    continue
                if status_field(entry, "NSpgid")[-1] == "0":
                    continue
                found.append(stat_fields(entry)[0])
            except (OSError, AttributeError, IndexError):
                pass
    return found

def command_stopped():
    found = command_states()
    return "T" in found and set(found) <= {"T", "Z"}

def command_running():
    found = command_states()
    return bool(found) and "T" not in found

# A process with these arguments reads the terminal, or is about to: it runs
# (is not stopped) in the group that the terminal belongs to.
def reading(*arguments):
    try:
        holder = os.tcgetpgrp(terminal)
    except OSError:
        return False
    for pid in processes(*arguments):
        try:
            fields = stat_fields(pid)
        except OSError:
            continue
        if fields[0] not in ("T", "t", "Z") and int(fields[2]) == holder:
            return True
    return False

def tickwell_stopped():
    found = states("bash", "./tickwell", "shell")
    return bool(found) and set(found) == {"T"}

# The user's shell lists its job 1 as wanted (a pattern), as a user would
# look with jobs. It learns of a stop only when ./tickwell, its child, has
# stopped and told it, which can come well after the command stopped: each
# process of the job takes the signal when it next gets a processor. So it
# is asked again until it says so.
asked = 0
def job_listed(listing, wanted, what):
    global asked
    start = time.monotonic()
    while True:
        asked += 1
        type_in(f"{listing}; echo asked-$(({asked} * 1))\n")
        found, _ = expect(rf"\[1\][^\n]*\nasked-{asked}\r\n", what)
        if re.search(wanted.encode(), found.group(0)):
            return
        if time.monotonic() - start >= limit:
            fail(f"{what}: the shell still lists {found.group(0)!r}")
        time.sleep(0.1)

prompt = r"\[user-shell\]# "
def exit_code(what):
    type_in("echo rc=$?\n")
    return int(expect(r"rc=(\d+)\r\n" + prompt, what)[0].group(1))

def expect_code(wanted, what):
    code = exit_code(f"the exit code {what}")
    if code != wanted:
        fail(f"the exit code {what} is {code}, not {wanted}")

expect(prompt, "the user's shell's prompt")

# Ctrl-Z while the command reads the terminal, then fg and a line for it.
type_in("./tickwell shell 'sed -n \"s/^/got:/p;q\"'\n")
# Once it has the terminal: a Ctrl-Z in the moment between a hand-over of
# the terminal and the continuing of the group it went to is lost under any
# shell (the continue ends the stop before it is taken).
wait_for(lambda: reading("sed", "-n"), "the command reading the terminal")
type_in("\x1a")
expect(r"Stopped[^\n]*\./tickwell shell[^\n]*\n" + prompt, "the prompt after Ctrl-Z, the job stopped")
wait_for(command_stopped, "the command stopped with the job")
type_in("fg\n")
expect(r"\./tickwell shell[^\n]*\n", "the job brought back by fg")
type_in("line-after-fg\n")
expect(r"got:line-after-fg\r\n" + prompt, "the command's answer to the line typed after fg")
expect_code(0, "after fg")

# Started with &: the shell keeps the terminal and answers meanwhile;
# kill -TSTP %1 stops the command with the job, bg continues it, and it
# ends when the test lets it.
type_in("./tickwell shell 'echo started-$((6 * 7)); until [ -e released ]; do sleep 0.1; done' &\n")
expect(r"started-42\r\n", "the background command's start")
type_in("echo alive-$((6 * 7))\n")
expect(r"alive-42\r\n" + prompt, "the shell's answer while the background command runs")
type_in("kill -TSTP %1\n")
wait_for(command_stopped, "the command stopped with the job by kill -TSTP %1")
job_listed("jobs", r"Stopped[^\n]*\./tickwell shell", "the job stopped by kill -TSTP %1 in the shell's list")
type_in("bg\n")
wait_for(command_running, "the command continued by bg")
open("released", "w").close()
type_in("wait $!\n")
expect(prompt, "the prompt after wait")
expect_code(0, "of the background command")
os.unlink("released")

# A read of the terminal in the background stops the job, as for any
# program, and the command reads once the job is brought to the
# foreground.
type_in("./tickwell shell 'read -r line; echo got-$line' &\n")
expect(prompt, "the prompt after a command that reads started with &")
wait_for(tickwell_stopped, "the job stopped by its read in the background")
job_listed("jobs -l", r"Stopped \(tty [^\n]*\./tickwell shell", "the job stopped for the terminal")
type_in("fg\n")
expect(r"\./tickwell shell[^\n]*\n", "the job that reads brought back by fg")
type_in("typed-in\n")
expect(r"got-typed-in\r\n" + prompt, "the answer of the command that read in the background")
expect_code(0, "of the command that read in the background")

# A stop of the command alone (kill -STOP) stops the job; bg continues it.
type_in("./tickwell shell 'sleep 1000' &\n")
expect(prompt, "the prompt after sleep started with &")
wait_for(lambda: processes("sleep", "1000"), "the command that sleeps")
for command in processes("sleep", "1000"):
    os.kill(command, signal.SIGSTOP)
wait_for(tickwell_stopped, "the job stopped with its command by kill -STOP")
job_listed("jobs", r"Stopped[^\n]*\./tickwell shell 'sleep 1000'", "the shell's listing of the stopped job")
type_in("bg\n")
wait_for(lambda: states("sleep", "1000") == ["S"], "the command continued by bg")
type_in("kill %1; wait %1\n")
expect(prompt, "the prompt after kill %1")
expect_code(143, "after kill %1")

# A signal sent to ./tickwell alone reaches the command, as does one sent
# to the job, each once. (It ends the command's sleep too: that is no
# failure of the command, whenever the release comes.) The command's trap
# counts them and its loop says each, numbered: bash forgets a signal that
# comes as the trap of the same signal ends, so the next one is sent only
# once the loop has said the last, when its trap is over.
type_in("./tickwell shell 'trap \"n=\\$((n + 1))\" TERM; n=0 said=0; "
        "until while [ $said -lt $n ]; do said=$((said + 1)); echo got-$said; done; [ -e released ]; "
        "do sleep 0.1 || :; done' &\n")
expect(prompt, "the prompt after a command that answers SIGTERM started with &")
wait_for(lambda: processes("sleep", "0.1"), "the command that answers SIGTERM")
type_in("kill -TERM $!\n")
expect(r"got-1\r\n", "the answer to SIGTERM sent to ./tickwell alone")
type_in("kill -TERM %1\n")
expect(r"got-2\r\n", "the answer to SIGTERM sent to the job")
type_in("echo asked-$((6 * 7))\n")
expect(r"asked-42\r\n", "the shell's answer after the signals")
open("released", "w").close()
type_in("wait $!\n")
_, shown = expect(prompt, "the prompt after wait")
if b"got-" in shown:
    fail("a signal reached the command twice")
expect_code(0, "of the command that answered SIGTERM")
os.unlink("released")

# Ctrl-Z of a command that does not read the terminal, fg, and Ctrl-C.
type_in("./tickwell shell 'sleep 30'\n")
wait_for(lambda: processes("sleep", "30"), "the command to interrupt")
type_in("\x1a")
expect(r"Stopped[^\n]*\./tickwell shell 'sleep 30'[^\n]*\n" + prompt, "the prompt after Ctrl-Z of sleep")
wait_for(command_stopped, "the sleep stopped with the job")
type_in("fg\n")
expect(r"\./tickwell shell[^\n]*\n", "the sleep brought back by fg")
wait_for(lambda: states("sleep", "30") == ["S"], "the sleep continued by fg")
type_in("\x03")
expect(prompt, "the prompt after Ctrl-C")
expect_code(130, "after Ctrl-C")

# The shell of ./tickwell shell started again and again, a line typed at
# once each time: it never stops by itself, and the line reaches it (only
# the inner shell has TW_REPO).
for start in range(10):
    type_in("./tickwell shell\necho inner-${TW_REPO:+$((6 * 7))}\n")
    _, shown = expect(r"inner-(42)?\r\n", f"start {start}: the answer to the line typed at once")
    if b"inner-42" not in shown or b"Stopped" in shown:
        fail(f"start {start}: the line typed at once did not reach the inner shell")
    type_in("exit\n")
    expect(prompt, f"start {start}: the prompt after the inner shell's exit")
    expect_code(0, f"of start {start}")

# The shell of ./tickwell shell, a job of its own stopped and resumed, and
# suspend.
type_in("./tickwell shell\n")
wait_for(lambda: states("bash", alone=True), "the shell that ./tickwell shell opens")
type_in("echo inner-$((6 * 7))\n")
expect(r"inner-42\r\n", "the inner shell's answer")
type_in("sed -n 's/^/inner-got:/p;q'\n")
wait_for(lambda: processes("sed", "-n"), "the inner shell's job")
type_in("\x1a")
expect(r"Stopped[^\n]*sed -n[^\n]*\n", "the inner shell's job stopped by Ctrl-Z")
type_in("echo inner-$((6 * 8))\n")
expect(r"inner-48\r\n", "the inner shell's answer after Ctrl-Z")
tickwell = states("bash", "./tickwell", "shell")
if states("sed", "-n") != ["T"] or not tickwell or "T" in tickwell:
    fail("the inner shell's job stopped by Ctrl-Z is not stopped, or ./tickwell shell is stopped or gone")
type_in("fg\n")
expect(r"sed -n[^\n]*\n", "the inner job brought back by fg")
type_in("inner-line\n")
expect(r"inner-got:inner-line\r\n", "the inner job's answer to the line typed after fg")
type_in("suspend\n")
expect(r"Stopped[^\n]*\./tickwell shell[^\n]*\n" + prompt, "the user's prompt after suspend")
wait_for(command_stopped, "the inner shell stopped with the job")
type_in("fg\n")
expect(r"\./tickwell shell[^\n]*\n", "the job brought back by fg after suspend")
type_in("echo inner-$((6 * 9))\n")
expect(r"inner-54\r\n", "the inner shell's answer after suspend and fg")
type_in("exit 3\n")
expect(prompt, "the prompt after the inner shell's exit")
expect_code(3, "of ./tickwell shell")
type_in("exit\n")
wait_for(lambda: False, "the user's shell's end", ending=True)
os.waitpid(pid, 0)
print("passed")
PY
grep -qx passed "$work/job-control.out" || fail "job-control: $(cat "$work/job-control.out")"
expect_nothing_left job-control

echo "$failures failure(s)"
[ "$failures" = 0 ]
