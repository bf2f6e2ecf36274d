"""What the tests that run the built program on X share: bounded waits, a private
Xvfb, the failures they collect and the end of the processes they started."""

import os
import subprocess
import sys
import time

WAIT_SECONDS = 60  # a bound a loaded machine may need most of; only a fault uses it up


class Failure(Exception):
    pass


def wait_for(what, probe, seconds=WAIT_SECONDS, pump=lambda: None):
    deadline = time.monotonic() + seconds
    while True:
        pump()
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


class Checks:
    def __init__(self):
        self.failed = []

    def expect(self, ok, message):
        if not ok:
            self.failed.append(message)

    def report(self):
        """Prints the failures; the script's exit status."""
        for message in self.failed:
            print("FAILED: " + message, file=sys.stderr)
        return 1 if self.failed else 0


def start_display(work, processes, screen):
    """A private Xvfb of the screen WIDTHxHEIGHTxDEPTH; its display name."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=open(os.path.join(work, "xvfb.log"), "w"))
    processes.append(xvfb)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()  # Xvfb writes it once the display is ready
    if not number.isdigit():
        raise Failure("Xvfb did not start (see xvfb.log)")
    return ":" + number


def end(processes):
    """Ends the processes, the last started first."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
