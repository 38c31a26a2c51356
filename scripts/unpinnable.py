#!/usr/bin/env python3
"""Runs a command whose processes cannot pin a thread to processors.

    unpinnable.py command [argument...]

For it and everything it starts, sched_setaffinity fails with EPERM (a
seccomp filter, which the kernel keeps across fork and exec); all else is
as before. The tests' sandboxes run so: the GL driver, at its first use,
learns the processors' caches on AMD machines by pinning the program's
main thread to each processor in turn, whatever processors the program may
use. On a busy machine the kernel can leave a thread pinned to one
processor without any processor time for minutes when that processor is
crowded by others (seen: more than two minutes, where other runs were
pinned there), and a test takes a program that gets none for two minutes
for a hung one. Denied the pin, the driver takes all processors for one
cache, as it does on other machines. (A program's own affinity calls fail
too: SetThreadAffinityMask; none of ours makes one.)

A kernel without seccomp runs the command as it is, and says so.
"""

import os
import signal

# A Ctrl-C before the command runs ends this as it would end the command,
# with no report of Python's (one that is ignored stays ignored).
if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
    signal.signal(signal.SIGINT, signal.SIG_DFL)

import ctypes  # noqa: E402
import struct  # noqa: E402
import sys  # noqa: E402

PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_DENY = 0x00050000 | 1  # SECCOMP_RET_ERRNO with EPERM
AUDIT_ARCH_X86_64 = 0xC000003E
AUDIT_ARCH_I386 = 0x40000003  # Wine's 32-bit processes
# struct seccomp_data: the system call's number, then its architecture.
NR, ARCH = 0, 4
LOAD, JUMP_IF_EQUAL, RETURN = 0x20, 0x15, 0x06


def filter_program():
    # (code, jump if true, jump if false, operand); a jump skips that many
    # instructions.
    steps = [
        (LOAD, 0, 0, ARCH),
        (JUMP_IF_EQUAL, 0, 2, AUDIT_ARCH_X86_64),
        (LOAD, 0, 0, NR),
        (JUMP_IF_EQUAL, 4, 3, 203),  # sched_setaffinity
        (JUMP_IF_EQUAL, 0, 2, AUDIT_ARCH_I386),
        (LOAD, 0, 0, NR),
        (JUMP_IF_EQUAL, 1, 0, 241),  # sched_setaffinity
        (RETURN, 0, 0, SECCOMP_RET_ALLOW),
        (RETURN, 0, 0, SECCOMP_RET_DENY),
    ]
    return b"".join(struct.pack("HBBI", *step) for step in steps), len(steps)


def deny_pinning():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    code, count = filter_program()
    buffer = ctypes.create_string_buffer(code, len(code))

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

    program = SockFprog(count, ctypes.cast(buffer, ctypes.c_void_p))
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, None, 0, 0) != 0:
        return os.strerror(ctypes.get_errno())
    if libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(program), 0, 0) != 0:
        return os.strerror(ctypes.get_errno())
    return None


def main():
    if len(sys.argv) < 2:
        print("usage: unpinnable.py command [argument...]", file=sys.stderr)
        return 2
    error = deny_pinning()
    if error:
        print(f"unpinnable: threads could not be kept from pinning themselves ({error}); running as it is",
              file=sys.stderr)
    # Python ignores these for itself; the command gets them as a shell
    # would give them.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    except OSError as e:
        print(f"unpinnable: {sys.argv[1]}: {e.strerror}", file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main())
