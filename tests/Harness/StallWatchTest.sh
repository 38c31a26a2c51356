#!/usr/bin/env bash
# The harness's record of a stalled program (scripts/stallwatch.py), in a
# process namespace of the test's own that holds a stand-in Windows program
# (a process whose command line names an .exe) that writes nothing to its
# log, and a stand-in X server (a process named Xvfb) that uses no
# processor time: once nothing has moved for the time given, one record is
# written, with each thread's kernel view and the user stacks gdb sees of
# the program and the X server; when the log grows again, the record says
# that the stall ended and how; a stall that goes on gets no second record.
# Nothing is recorded when no Windows program runs; a program seen before
# its exec is known as one after it. A process that ends at any moment of
# the watch's reads ends neither the watch nor its record. The tests' waits
# take no progress from a batch process (the sandboxes' watch runs as one).
#   StallWatchTest.sh
set -uo pipefail
# A process namespace of the test's own: the watch sees only these.
if [ -z "${TW_STALL_WATCH_TEST_NAMESPACE:-}" ]; then
    TW_STALL_WATCH_TEST_NAMESPACE=1 exec unshare --pid --fork --kill-child --mount-proc --propagation unchanged \
        bash "$0" "$@"
fi
unset TW_STALL_WATCH_TEST_NAMESPACE
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$PWD
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
rm -rf "$work/records" "$work/logs" "$work/stand-ins" "$work/go"
mkdir -p "$work/records" "$work/logs" "$work/stand-ins"
log="$work/logs/Tickwell.log"
: >"$log"
# The stand-in X server: a sleep under the X server's name.
cp "$(command -v sleep)" "$work/stand-ins/Xvfb"
"$work/stand-ins/Xvfb" 100000 &
x_server=$!

# What brings the records about is the watch (and its gdb), started here
# as a process like any other: the waits count every process of this
# namespace.
. "$repo/tests/Harness/wait.sh"
# Waits until the condition holds, or the watch has ended (or a hang).
wait_while_watching() {  # watch condition
    wait_until "$2" "$1"
}
records() { compgen -G "$work/records/stall-*" || true; }
watch() {  # quiet-seconds
    python3 "$repo/scripts/stallwatch.py" --parent $$ --report-dir "$work/records" --name test --quiet "$1" \
        "$work/logs/Tickwell*.log" 2>"$work/watch.err" &
    watcher=$!
}
stop_watch() {
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
}

# No Windows program: nothing is recorded, however long nothing moves (a
# check that something does not happen within a time: a busy machine can
# only make it weaker).
# The program's process is there already, as this script's shell, until it
# becomes the program by an exec, as a Windows program's process does: the
# watch sees it first as what it is not.
mkfifo "$work/go"
(read -r _ <"$work/go" && exec -a 'C:\Program Files\Tickwell\Tickwell 3D Screensaver.exe' sleep 100000) &
program=$!
watch 2
sleep 6
[ -z "$(records)" ] || fail "a record was written while no Windows program ran: $(records)"
echo >"$work/go"
# The log stands still.
wait_while_watching "$watcher" '[ -n "$(records)" ] && grep -q "^End of the record" $(records)'
record=$(records)
if [ -z "$record" ]; then
    fail "no record was written for a program that made no progress: $(cat "$work/watch.err")"
else
    record=$(echo "$record" | head -n 1)
    # The kernel's view of each thread, then gdb's stacks of the program
    # and the X server.
    grep -q "^process $program: C:\\\\Program Files" "$record" || fail "the record does not list the program"
    grep -q "^process $x_server: .*Xvfb" "$record" || fail "the record does not list the X server"
    grep -q "thread $program (sleep): state S, processor [0-9]*, .*wchan" "$record" ||
        fail "the record has no thread states: $(head -c 2000 "$record")"
    grep -q "nanosleep" "$record" || fail "the record has no kernel stacks: $(head -c 2000 "$record")"
    grep -q "^--- sample 2" "$record" || fail "the record has no second sample"
    grep -q "^=== user stacks of process $program" "$record" && grep -q "^=== user stacks of process $x_server" "$record" ||
        fail "the record has no user stacks of the program and the X server"
    grep -q "^#0 " "$record" || fail "gdb gave no stack: $(grep -A5 '^=== user stacks' "$record" | head -20)"
    # One record per stall: the stall goes on for five more quiet times (a
    # check that something does not happen within a time: a busy machine
    # can only make it weaker).
    sleep 10
    [ "$(records | wc -l)" = 1 ] || fail "more than one record of one stall: $(records)"
    # The stall ends when the log grows.
    echo "a new line" >>"$log"
    wait_while_watching "$watcher" 'grep -q "^The stall ended after [0-9]* s: a log grew" "$record"'
    grep -q "^The stall ended after [0-9]* s: a log grew" "$record" || fail "the record does not say the stall ended"
fi
stop_watch
kill "$program" "$x_server" 2>/dev/null

# A process or thread may end at any moment, between any two of the
# watch's reads of its files: that ends neither the watch nor its record
# (an exception out of a read would end the watch, with a traceback). Each
# of the watch's reads of a process's files is made to find the process
# ended from the n-th read on, for every n: its files are gone, and one
# opened before reads as the kernel's do then. The process names itself as
# Wine names a program's process, cut at 15 bytes, here inside a character
# (a name need not be UTF-8), and has a drawing thread.
(exec -a 'C:\Program Files\Tickwell\Tickwell 3D Screensaver.exe' python3 -c '
import ctypes, threading
def draw():
    ctypes.CDLL(None).prctl(15, b"wined3d_cs")
    threading.Event().wait()
threading.Thread(target=draw).start()
ctypes.CDLL(None).prctl(15, "Tickwell 3D Scë".encode()[:15])' 2>/dev/null) &
ending=$!
python3 -B - "$repo/scripts" "$ending" "$work/ending-record.txt" >"$work/ending.out" 2>&1 <<'PY'
# The watch imported; -B leaves no compiled copy of it in the checkout.
import builtins, errno, os, sys, time, traceback
sys.path.insert(0, sys.argv[1])
import stallwatch

pid, record = int(sys.argv[2]), sys.argv[3]
own = f"/proc/{pid}"
# The process has all its threads, and its name, once both are named (or
# it has ended, and the test fails).
def named():
    with open(f"{own}/comm", "rb") as f:
        if not f.read().startswith(b"Tickwell"):
            return False
    return any(open(f"{own}/task/{t}/comm", "rb").read() == b"wined3d_cs\n" for t in os.listdir(f"{own}/task"))
while not named():
    time.sleep(0.05)
reads_left = 0

def ended(path):
    global reads_left
    path = path if isinstance(path, str) else os.fsdecode(path) if isinstance(path, bytes) else ""
    if path != own and not path.startswith(own + "/"):
        return False
    reads_left -= 1
    return reads_left < 0

def gone(path):
    return FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), path)

class Opened:
    def __init__(self, f, path):
        self.f, self.path = f, path
    def __enter__(self):
        return self
    def __exit__(self, *_):
        self.f.close()
    def read(self, *args):
        if ended(self.path):
            raise ProcessLookupError(errno.ESRCH, os.strerror(errno.ESRCH), self.path)
        return self.f.read(*args)
    def __getattr__(self, name):
        return getattr(self.f, name)

def reading(call):
    def wrapped(path, *args, **kwargs):
        if ended(path):
            raise gone(path)
        return call(path, *args, **kwargs)
    return wrapped

real_open = builtins.open
def opening(path, *args, **kwargs):
    if ended(path):
        raise gone(path)
    f = real_open(path, *args, **kwargs)
    return Opened(f, path) if isinstance(path, str) and path.startswith(own + "/") else f
builtins.open = opening
for name in ("listdir", "scandir", "stat", "lstat", "readlink"):
    setattr(os, name, reading(getattr(os, name)))
# The record's five seconds between its two samples.
time.sleep = lambda seconds: None

steps = {
    "the scan of the processes": lambda: stallwatch.Processes().scan(),
    "the processor time": lambda: stallwatch.processor_ticks(pid),
    "the drawing threads' time": lambda: stallwatch.drawing_ticks(pid),
    "the command line": lambda: stallwatch.command_line(pid),
    "the threads' report": lambda: stallwatch.thread_report(pid),
    "the record": lambda: stallwatch.report(record, 2, {}, os.getppid(), stallwatch.Processes()),
}
failures = 0
for what, step in steps.items():
    reads_left = 1 << 30
    try:
        step()
    except Exception:
        failures += 1
        print(f"{what}: the process, running, ended the watch:")
        traceback.print_exc(file=sys.stdout)
        continue
    n = 0
    while True:
        reads_left = n
        try:
            step()
        except Exception:
            failures += 1
            print(f"{what}: a process that ended after {n} of its reads ended the watch:")
            traceback.print_exc(file=sys.stdout)
            break
        if reads_left >= 0:
            print(f"{what}: ended after each of its {n - reads_left} reads")
            break
        n += 1
    if n < 1:
        failures += 1
        print(f"{what}: no read of the process's files")
sys.exit(1 if failures else 0)
PY
[ $? = 0 ] || fail "a process that ended while the watch read it: $(cat "$work/ending.out")"
kill "$ending" 2>/dev/null

# The tests' waits take no progress from a batch process, as the
# sandboxes' watch runs: a busy one leaves their processor time as it was,
# a busy process of another kind moves it.
ticks_of() {  # pid
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || { echo 0; return; }
    set -- ${stat##*) }
    echo $((${12} + ${13}))
}
chrt --batch 0 sh -c 'while :; do :; done' &
busy=$!
# Once it is one (it starts as this shell's copy).
policy_of() {  # pid
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return
    set -- ${stat##*) }
    echo "${39}"
}
wait_until '[ "$(policy_of "$busy")" = 3 ]' "$busy" || fail "the busy process did not become a batch process"
before=$(processor_time)
busy_before=$(ticks_of "$busy")
wait_until '[ "$(ticks_of "$busy")" -gt "$busy_before" ]' "$busy" || fail "the busy batch process did not run on"
[ "$(processor_time)" = "$before" ] || fail "a busy batch process counts as progress in the tests' waits"
kill "$busy"
wait "$busy" 2>/dev/null
sh -c 'while :; do :; done' &
busy=$!
before=$(processor_time)
wait_until '[ "$(processor_time)" != "$before" ]' "$busy" || fail "a busy process does not count as progress in the tests' waits"
kill "$busy"
wait "$busy" 2>/dev/null
# A program may give itself any name, a line's end in it too.
python3 -c 'import ctypes; ctypes.CDLL(None).prctl(15, b"busy\n) x", 0, 0, 0)
while True: pass' &
busy=$!
wait_until '[ "$(tr "\n" "|" <"/proc/$busy/comm" 2>/dev/null)" = "busy|) x|" ]' "$busy" \
    || fail "the busy process did not name itself"
before=$(processor_time 2>&1)
[[ $before =~ ^[0-9]+$ ]] || fail "the processor time is not read when a name holds a line's end: $before"
wait_until '[ "$(processor_time)" != "$before" ]' "$busy" \
    || fail "a busy process whose name holds a line's end does not count as progress in the tests' waits"
kill "$busy"
wait "$busy" 2>/dev/null

echo "$failures failure(s)"
[ "$failures" = 0 ]
