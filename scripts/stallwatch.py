#!/usr/bin/env python3
"""Watches the programs of a process namespace for a stall, and records it.

A renderer that stalls under Wine writes nothing to its log, keeps the X
server idle and its drawing threads (Wine's Direct3D command stream, Mesa's
rasterizer) too, while another thread of it may still spin. When the logs
watched have not grown and neither the X server nor a drawing thread has
used processor time for the time given, while a Windows program runs, this
writes a report of
every process of the namespace (it sees only its own: it runs inside the
namespace of the sandbox): each thread's state, kernel stack,
system call and processor times, read first, before anything disturbs them;
then every thread's user stack as gdb sees it (gdb stops and resumes the
threads, which may end the stall: that is why it comes last). When the stall
ends, a line at the end of the report says after how long and what moved.
One report per stall. A process or thread may end at any moment, between
any two reads of its files: what it no longer has is left out.

  stallwatch.py --parent PID --report-dir DIR --name NAME [--quiet S]
                [--line-to-stderr] GLOB...

It ends when the parent process has ended. GLOB names the logs watched.
"""
import argparse
import glob
import os
import subprocess
import sys
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read(path, mode="r"):
    # A process's name is whatever it set (Wine's is its Windows program's,
    # cut at 15 bytes, maybe inside a character): not always UTF-8.
    try:
        with open(path, mode, **({} if "b" in mode else {"errors": "replace"})) as f:
            return f.read()
    except OSError:
        return None


def stat_fields(path):
    """The fields of a /proc stat file after the command name."""
    text = read(path)
    if not text:
        return None
    return text[text.rfind(")") + 2:].split()


def processes():
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            pids.append(int(entry))
    return sorted(pids)


def command_line(pid):
    raw = read(f"/proc/{pid}/cmdline", "rb")
    return raw.replace(b"\0", b" ").decode(errors="replace").strip() if raw else ""


class Processes:
    """The processes seen, each known by its id, start time, name and
    executable: an exec changes the last two (a process seen between its
    fork and its exec is seen again after it), and Wine changes the name
    when it names a process after its Windows program. A command line is
    read once per such key: reading it takes a lock of the process's
    memory map, which a program that maps and unmaps memory waits for."""

    def __init__(self):
        self.known = {}

    def scan(self):
        seen = {}
        for pid in processes():
            fields = stat_fields(f"/proc/{pid}/stat")
            if not fields:
                continue
            try:
                executable = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                executable = None
            key = (pid, fields[19], read(f"/proc/{pid}/comm"), executable)
            if key in self.known:
                seen[key] = self.known[key]
            else:
                line = command_line(pid).lower()
                comm = (key[2] or "").strip()
                seen[key] = (".exe" in line or ".scr" in line, comm == "Xvfb")
        self.known = seen

    def programs(self):
        return [key[0] for key, (program, _) in self.known.items() if program]

    def x_servers(self):
        return [key[0] for key, (_, x) in self.known.items() if x]


def processor_ticks(pid):
    fields = stat_fields(f"/proc/{pid}/stat")
    return int(fields[11]) + int(fields[12]) if fields else 0


def drawing_ticks(pid):
    """The processor time of the program's drawing threads: Wine's
    Direct3D command stream and Mesa's rasterizer. A program that draws
    without presenting (a long testing-mode run) keeps them busy, and a
    stalled one does not, whatever its main thread does (it may spin while
    it waits for the command stream)."""
    ticks = 0
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for tid in tids:
        comm = (read(f"/proc/{pid}/task/{tid}/comm") or "").strip()
        if comm == "wined3d_cs" or comm.startswith("llvmpipe"):
            fields = stat_fields(f"/proc/{pid}/task/{tid}/stat")
            if fields:
                ticks += int(fields[11]) + int(fields[12])
    return ticks


def log_sizes(patterns):
    sizes = {}
    for pattern in patterns:
        for path in glob.glob(pattern):
            try:
                sizes[path] = os.stat(path).st_size
            except OSError:
                pass
    return sizes


def thread_report(pid):
    lines = []
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return lines
    for tid in sorted(int(t) for t in tids):
        base = f"/proc/{pid}/task/{tid}"
        fields = stat_fields(f"{base}/stat")
        if not fields:
            continue
        comm = (read(f"{base}/comm") or "?").strip()
        utime, stime = int(fields[11]) / CLOCK_TICKS, int(fields[12]) / CLOCK_TICKS
        wchan = (read(f"{base}/wchan") or "").strip()
        syscall = (read(f"{base}/syscall") or "").strip()
        switches = " ".join(l.split(":")[1].strip() for l in (read(f"{base}/status") or "").splitlines()
                            if "ctxt_switches" in l)
        schedstat = (read(f"{base}/schedstat") or "").strip()
        lines.append(f"  thread {tid} ({comm}): state {fields[0]}, processor {fields[36]}, user {utime:.2f} s, "
                     f"system {stime:.2f} s, switches {switches}, schedstat {schedstat or '-'}, "
                     f"wchan {wchan or '-'}, syscall {syscall or '-'}")
        stack = (read(f"{base}/stack") or "").strip()
        for frame in stack.splitlines():
            lines.append(f"      {frame}")
    return lines


def machine_state():
    """The processors' times and interrupt counts: whether a processor sat
    idle while a thread waited, and whether wake-ups reached it."""
    cpus = [l for l in (read("/proc/stat") or "").splitlines() if l.startswith("cpu")]
    interrupts = [l.rstrip() for l in (read("/proc/interrupts") or "").splitlines()
                  if l.split(":")[0].strip() in ("LOC", "RES", "CAL", "TLB", "IWI", "NMI")]
    return "\n".join(cpus + interrupts) + "\n"


def user_stacks(pid):
    try:
        done = subprocess.run(["gdb", "-q", "-batch", "-nx", "-p", str(pid), "-ex", "set pagination off",
                               "-ex", "thread apply all bt 30"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
        return done.stdout.decode(errors="replace")
    except FileNotFoundError:
        return "(gdb is not installed)\n"
    except subprocess.TimeoutExpired:
        return "(gdb did not finish in 300 s)\n"


def report(path, quiet, sizes, parent, seen):
    own = {os.getpid(), parent}
    pids = [p for p in processes() if p not in own]
    watched = set(seen.programs()) | set(seen.x_servers())
    with open(path, "w") as out:
        out.write(f"No log grew, and neither the X server nor a drawing thread used processor time, for {quiet} s "
                  f"({time.strftime('%Y-%m-%d %H:%M:%S')}).\nLogs: {sizes}\n\n")
        out.write(f"Load: {(read('/proc/loadavg') or '').strip()}\n\n")
        # Everything the kernel says first, twice five seconds apart: gdb
        # disturbs the threads.
        for sample in (1, 2):
            out.write(f"--- sample {sample}\n{machine_state()}\n")
            for pid in pids:
                out.write(f"process {pid}: {command_line(pid)[:300]}\n")
                out.write("\n".join(thread_report(pid)) + "\n\n")
            out.flush()
            if sample == 1:
                time.sleep(5)
        for pid in pids:
            if pid in watched:
                out.write(f"=== user stacks of process {pid}: {command_line(pid)[:200]}\n")
                out.write(user_stacks(pid) + "\n")
        out.write("End of the record.\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--parent", type=int, required=True)
    parser.add_argument("--report-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--quiet", type=float, default=90)
    parser.add_argument("--line-to-stderr", action="store_true")
    parser.add_argument("logs", nargs="*")
    args = parser.parse_args()

    last_sizes, last_x, last_drawing = None, None, None
    still_since = time.monotonic()
    reported = None
    seen = Processes()
    while os.path.exists(f"/proc/{args.parent}"):
        time.sleep(1)
        seen.scan()
        sizes = log_sizes(args.logs)
        x_ticks = sum(processor_ticks(p) for p in seen.x_servers())
        programs = seen.programs()
        drawing = sum(drawing_ticks(p) for p in programs)
        now = time.monotonic()
        moved = []
        if sizes != last_sizes:
            moved.append("a log grew")
        if last_x is not None and x_ticks > last_x + 1:
            moved.append("the X server worked")
        if last_drawing is not None and drawing > last_drawing + 1:
            moved.append("the program drew")
        last_sizes, last_x, last_drawing = sizes, x_ticks, drawing
        if moved or not programs or not sizes:
            if reported:
                with open(reported, "a") as out:
                    out.write(f"\nThe stall ended after {now - still_since:.0f} s: {', '.join(moved) or 'the programs ended'}.\n")
                reported = None
            still_since = now
            continue
        if reported or now - still_since < args.quiet:
            continue
        os.makedirs(args.report_dir, exist_ok=True)
        reported = os.path.join(args.report_dir, f"stall-{args.name}-{time.strftime('%Y%m%d-%H%M%S')}.txt")
        if args.line_to_stderr:
            print(f"[tickwell] no progress for {args.quiet:.0f} s: what the threads were doing is in {reported}",
                  file=sys.stderr, flush=True)
        report(reported, args.quiet, sizes, args.parent, seen)
        # The record's own work (gdb stops and resumes every thread) counts
        # as the threads' processor time: it is no progress.
        last_x = sum(processor_ticks(p) for p in seen.x_servers())
        last_drawing = sum(drawing_ticks(p) for p in seen.programs())


if __name__ == "__main__":
    main()
