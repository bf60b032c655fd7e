#!/usr/bin/env python3
"""CPU time (user + system, seconds) of the processes of one program inside a
command's whole process tree, also those started on its behalf and left
orphaned (Wine starts a Windows program's children that way).

    cpu_of_process.py NAME COMMAND...

Runs COMMAND with this process as the child subreaper, reaps every process
of the tree as it ends, and prints the summed CPU time of those whose name
(/proc/PID/comm, which the kernel keeps until a process is reaped) starts
with NAME (at most 15 characters are kept). The command's output goes to
standard error; the exit status is the command's.
"""
import ctypes
import os
import subprocess
import sys

PR_SET_CHILD_SUBREAPER = 36


def main():
    name, command = sys.argv[1][:15], sys.argv[2:]
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("cpu_of_process: cannot become the subreaper")
    top = subprocess.Popen(command, stdout=sys.stderr)
    status = None
    total = 0.0
    while True:
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT)
        except ChildProcessError:
            break
        try:
            with open(f"/proc/{info.si_pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            comm = ""
        _, wait_status, usage = os.wait4(info.si_pid, 0)
        if info.si_pid == top.pid:
            status = os.waitstatus_to_exitcode(wait_status)
            top.returncode = status
        if comm.startswith(name):
            total += usage.ru_utime + usage.ru_stime
    print(f"{total:.3f}")
    sys.exit(status if status is not None and status >= 0 else 1)


if __name__ == "__main__":
    main()
