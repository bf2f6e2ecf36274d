"""Runs one command and takes its figures: wall time, CPU time, peak RSS and, in a run
of its own, its system calls.

CPU is user + system time from os.wait4's rusage, which on Linux includes the child's
reaped descendants (xargs' curls). ru_maxrss cannot come from that rusage: a child
keeps the peak it had when it was forked, and one forked from this Python process
starts out as big as the harness. So a timed run goes through GNU time, itself small,
and the peak is its child's ru_maxrss as GNU time reads it with wait4 (%M); the CPU
time measured through it includes GNU time's own, well under a millisecond.
"""

import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

GNU_TIME = "/usr/bin/time"
RUN_TIMEOUT = 600  # seconds, every child


class Result:
    def __init__(self, wall, cpu, rss_mb, status, stdout=b""):
        self.wall, self.cpu, self.rss_mb, self.status, self.stdout = wall, cpu, rss_mb, status, stdout


def child_env():
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1"
    env["LC_ALL"] = "C.UTF-8"
    return env


def _run(argv, cwd, stdin_path, capture):
    """Wall seconds, CPU seconds, exit status and stdout of argv."""
    with open(stdin_path or os.devnull, "rb") as stdin, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        start = time.monotonic()
        proc = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=out if capture else subprocess.DEVNULL,
                                stderr=err, env=child_env(), start_new_session=True)
        killer = threading.Timer(RUN_TIMEOUT, os.killpg, (proc.pid, signal.SIGKILL))
        killer.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:
            # Ctrl+C reaches the harness only (the child has a session of its own).
            os.killpg(proc.pid, signal.SIGKILL)
            os.wait4(proc.pid, 0)
            raise
        finally:
            killer.cancel()
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        if proc.returncode != 0:
            err.seek(0)
            message = err.read().decode(errors="replace").strip().splitlines()[-3:]
            print("  %s: exit %d: %s" % (os.path.basename(argv[0]), proc.returncode, " | ".join(message)),
                  file=sys.stderr, flush=True)
        out.seek(0)
        return wall, usage.ru_utime + usage.ru_stime, proc.returncode, out.read() if capture else b""


def timed(argv, cwd=None, stdin_path=None, capture=False):
    """A run for the tables: wall, CPU and peak RSS (through GNU time)."""
    with tempfile.NamedTemporaryFile("r") as rusage:
        wall, cpu, status, stdout = _run([GNU_TIME, "-q", "-o", rusage.name, "-f", "%M", *argv], cwd, stdin_path,
                                         capture)
        lines = rusage.read().strip().splitlines()
    rss_kb = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return Result(wall, cpu, rss_kb / 1024, status, stdout)


def bare(argv, cwd=None, stdin_path=None, capture=False):
    """A run with nothing between the harness and the command: for start-to-exit times,
    where GNU time's own start would count. No peak RSS."""
    wall, cpu, status, stdout = _run(argv, cwd, stdin_path, capture)
    return Result(wall, cpu, 0.0, status, stdout)


def syscalls(argv, trace_path, cwd=None, stdin_path=None):
    """Total system calls of argv and every process it starts (strace -f -c), or None."""
    _run(["strace", "-f", "-c", "-o", trace_path, *argv], cwd, stdin_path, False)
    try:
        with open(trace_path) as f:
            for line in f:
                fields = line.split()
                if fields and fields[-1] == "total" and len(fields) >= 5:
                    return int(fields[3])
    except OSError:
        pass
    return None


def bytes_received(argv, trace_path, cwd=None, stdin_path=None):
    """Bytes argv took from its sockets (the sum of what recvfrom and recvmsg returned,
    under strace -f), or None: what the client read, whatever the kernels buffered."""
    _run(["strace", "-f", "-e", "trace=recvfrom,recvmsg", "-e", "signal=none", "-o", trace_path, *argv],
         cwd, stdin_path, False)
    total = 0
    try:
        with open(trace_path) as f:
            for line in f:
                _, _, result = line.rpartition("= ")
                value = result.split(" ", 1)[0].strip()
                if ("recvfrom(" in line or "recvmsg(" in line) and value.isdigit():
                    total += int(value)
    except OSError:
        return None
    return total
