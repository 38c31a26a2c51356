#!/usr/bin/env python3
"""Runs the command of ./tickwell shell as a job of the user's terminal.

The command lives in the process namespace of its ./tickwell process,
which sees none of the process groups outside it: not the job's (led by
./tickwell) nor the user's shell's. An interactive shell started in a group
it cannot see takes the terminal for itself, even from the background, and
nothing would tell the user's shell when it stops (`suspend`). So the
command runs in a process group of its own, made as it starts, and this
process, its parent, stays in the job's group and does for the command what
a shell does for a job, learning of the command's stops from waitpid:

- The terminal goes to the command's group when the command asks for it
  (the kernel stops it with SIGTTIN or SIGTTOU for a read, or a take-over,
  from the background). It is handed over with SIGTTOU at its default here,
  so that the kernel decides: while the job is in the foreground the
  hand-over succeeds and the command goes on; in the background the whole
  job stops (a job that wants the terminal) until fg, and then it succeeds.
- What reaches the job reaches this process, and is passed on to the
  command's group, which it did not reach: the terminal's Ctrl-C, Ctrl-Z and
  the like while the job has the terminal, and what the user's shell sends
  the job (kill %1, the SIGHUP of a closing terminal, the SIGCONT of fg and
  bg).
- A stop of the command that did not come through the job (Ctrl-Z while it
  has the terminal, `suspend` in a shell, kill -STOP) stops the job, so that
  the user's shell takes the terminal back and says so. When the job goes
  on, the group that had the terminal gets it back and the command goes on.
- A signal sent to ./tickwell alone reaches only it: scripts/apart.sh then
  writes its name on the descriptor named in TW_SHELL_REQUESTS, and it is
  passed on here, once. One that reached the job reached this process too,
  and before: the kernel queues a signal to all of a process group at once,
  and apart.sh writes only once it has answered it. Its request is then
  taken as answered.

Without a controlling terminal there is no job control: a stop of the
command is left as it is, as under any parent without job control.

Ends with the command's exit status (128 + N when signal N ended it).

  job.py command [args...]
"""
import os
import select
import signal
import sys

# Passed on to the command as they reach the job.
PASSED = (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2,
          signal.SIGWINCH)
STOPS = (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU)
# What scripts/apart.sh passes on when ./tickwell gets it.
REQUESTED = {"INT": signal.SIGINT, "QUIT": signal.SIGQUIT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP}


class Job:
    def __init__(self, command, requests):
        self.requests = requests
        self.terminal = controlling_terminal()
        # Signals that reached the job, and so ./tickwell too, whose
        # requests have not come yet.
        self.unanswered = dict.fromkeys(REQUESTED.values(), 0)
        # The job is stopped (a stop reached it), and the group of the
        # command's that had the terminal then.
        self.stopped = False
        self.holder = None
        wakeup_read, wakeup_write = os.pipe()
        for end in (wakeup_read, wakeup_write):
            os.set_blocking(end, False)
        self.wakeup = wakeup_read
        # Each signal is answered in the main loop, in the order it came: the
        # handlers only note it.
        signal.set_wakeup_fd(wakeup_write, warn_on_full_buffer=False)
        for signum in PASSED + STOPS + (signal.SIGCONT, signal.SIGCHLD):
            signal.signal(signum, lambda *_: None)
        defaults = signal.valid_signals() - {signal.SIGKILL, signal.SIGSTOP}
        self.pid = os.posix_spawnp(command[0], command, os.environ, setpgroup=0, setsigdef=defaults,
                                   setsigmask=())

    def run(self):
        watched = [self.wakeup] + ([self.requests] if self.requests is not None else [])
        while True:
            ready = select.select(watched, [], [])[0]
            # The signals first, whatever select saw: one that reached the
            # job came before ./tickwell's request for it.
            for signum in drain(self.wakeup):
                self.on_signal(signum)
            if self.requests in ready:
                data = drain(self.requests)
                if data is None:
                    watched.remove(self.requests)
                else:
                    for name in bytes(data).decode(errors="replace").split():
                        self.on_request(name)

    def on_signal(self, signum):
        if signum == signal.SIGCHLD:
            self.reap()
        elif signum == signal.SIGCONT:
            self.stopped = False
            holder, self.holder = self.holder, None
            if holder is not None:
                self.hand_terminal(holder)
            self.send(signal.SIGCONT)
        elif signum in STOPS:
            self.stopped = True
            if self.holder is None:
                self.holder = self.terminal_group()
            self.send(signum)
        elif signum in PASSED:
            self.send(signum)
            if signum in self.unanswered:
                self.unanswered[signum] += 1

    def on_request(self, name):
        signum = REQUESTED.get(name)
        if signum is None:
            return
        if self.unanswered[signum]:
            self.unanswered[signum] -= 1
        else:
            self.send(signum)

    def reap(self):
        """Collects what happened to the command; answers its state as it is
        now (a stop that a SIGCONT has ended since is no stop)."""
        last = None
        while True:
            try:
                pid, status = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED | os.WCONTINUED)
            except ChildProcessError:
                return
            if pid == 0:
                break
            if os.WIFEXITED(status):
                sys.exit(os.WEXITSTATUS(status))
            if os.WIFSIGNALED(status):
                sys.exit(128 + os.WTERMSIG(status))
            last = status
        if last is not None and os.WIFSTOPPED(last) and self.terminal is not None:
            self.on_command_stopped(os.WSTOPSIG(last))

    def on_command_stopped(self, signum):
        if signum in (signal.SIGTTIN, signal.SIGTTOU):
            # It wants the terminal.
            if self.stopped:
                # A stop reached the job before the command asked (Ctrl-Z as
                # it started): it gets the terminal, and goes on, with the
                # job. Handed over now, it would read on while the job is
                # stopped, and take what the user types to the user's shell.
                self.holder = self.group()
                return
            if self.hand_terminal(self.group()):
                self.send(signal.SIGCONT)
            return
        if self.stopped:
            # It stopped with the job, which is stopped already.
            return
        self.holder = self.terminal_group()
        # This process gets it too, and passes it on as a stop of the job.
        os.kill(0, signal.SIGTSTP)

    def group(self):
        try:
            return os.getpgid(self.pid)
        except OSError:
            return self.pid

    def send(self, signum):
        try:
            os.killpg(self.group(), signum)
        except OSError:
            pass

    def terminal_group(self):
        """The group of the command's that has the terminal: any group this
        namespace sees is one. None for the job's own or the user's shell's
        (0 here), or when the terminal has gone."""
        if self.terminal is None:
            return None
        try:
            group = os.tcgetpgrp(self.terminal)
        except OSError:
            return None
        return group or None

    def hand_terminal(self, group):
        """Gives the terminal to the group. From the background the kernel
        stops the job here (SIGTTOU at its default), until fg. False when the
        terminal or the group has gone."""
        if self.terminal is None:
            return False
        answer = signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        try:
            while True:
                try:
                    os.tcsetpgrp(self.terminal, group)
                    return True
                except InterruptedError:
                    continue
                except OSError:
                    return False
        finally:
            signal.signal(signal.SIGTTOU, answer)


def controlling_terminal():
    """A descriptor of the controlling terminal, whatever the command's
    input is; None without one."""
    try:
        return os.open("/dev/tty", os.O_RDWR | os.O_CLOEXEC)
    except OSError:
        return None


def drain(fd):
    """What the non-blocking descriptor holds now; None at its end."""
    data = bytearray()
    while True:
        try:
            chunk = os.read(fd, 4096)
        except BlockingIOError:
            return data
        if not chunk:
            return data or None
        data += chunk


def requests_descriptor():
    value = os.environ.pop("TW_SHELL_REQUESTS", "")
    if not value.isdigit():
        return None
    fd = int(value)
    try:
        os.set_inheritable(fd, False)
        os.set_blocking(fd, False)
    except OSError:
        return None
    return fd


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: job.py command [args...]")
    Job(sys.argv[1:], requests_descriptor()).run()


if __name__ == "__main__":
    main()
