"""quarn-test-server for the tests that drive the command line: started with the given
arguments, its port read, and always ended, also when it never reported a port."""
import select
import subprocess


class TestServer:
    def __init__(self, argv, wait_seconds):
        self.wait_seconds = wait_seconds
        self.proc = subprocess.Popen([*argv, "--exit-on-stdin-eof"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], wait_seconds)
        line = self.proc.stdout.readline() if ready else b""
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError("quarn-test-server did not report its port")
        self.port = int(line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()  # --exit-on-stdin-eof ends it
            try:
                self.proc.wait(self.wait_seconds)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
