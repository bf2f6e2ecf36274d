"""Debian's nginx on 127.0.0.1 for the scale benchmark: run as the current user from a
prefix in the work folder, one port serving a folder in memory (tmpfs), one serving a
folder on disk and one serving the memory folder with a small send buffer, with an
access log that names each request's connection and the bytes sent for it."""

import grp
import os
import pwd
import signal
import socket
import subprocess
import time
import urllib.request

WAIT_SECONDS = 60  # bound on every wait for the server
NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))

# $connection is nginx's serial number of the connection (one counter for all workers),
# so the distinct values among a run's lines are the connections that run opened.
LOG_FORMAT = "'$connection\\t$connection_requests\\t$request_uri\\t$status\\t$bytes_sent\\t$body_bytes_sent'"

CONFIG = """\
# Written by bench/scale/run_scale.py; daemon and pid come from the command line.
{user}worker_processes 1;

events {{
    worker_connections 4096;
}}

http {{
    client_body_temp_path {prefix}/temp/body;
    proxy_temp_path {prefix}/temp/proxy;
    fastcgi_temp_path {prefix}/temp/fastcgi;
    uwsgi_temp_path {prefix}/temp/uwsgi;
    scgi_temp_path {prefix}/temp/scgi;

    types {{
        text/html html;
        video/mp4 mp4;
    }}
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    # The default (1,000 requests) would end a client's connections in the middle of a
    # 10,000-page batch and count connections the client never asked for.
    keepalive_requests 1000000;
    keepalive_timeout 75s;

    log_format scale escape=none {log_format};
    access_log {prefix}/logs/access.log scale;

    server {{
        listen 127.0.0.1:{memory_port};
        root {memory_root};
        location = /__marker {{
            return 204;
        }}
    }}
    server {{
        listen 127.0.0.1:{disk_port};
        root {disk_root};
    }}
    # The same files with a 16 KiB send buffer. By default the kernel lets nginx hand
    # it some 4 MB for a connection whatever the client has read, and $bytes_sent
    # counts that; here the figure follows what the client took.
    server {{
        listen 127.0.0.1:{small_buffer_port} sndbuf=16k;
        root {memory_root};
    }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def user_line():
    """As root the master would hand the worker to nobody, who cannot read a private
    work folder; the worker stays the current user instead."""
    if os.geteuid() != 0:
        return ""
    return "user %s %s;\n" % (pwd.getpwuid(os.geteuid()).pw_name, grp.getgrgid(os.getegid()).gr_name)


class Request:
    __slots__ = ("connection", "number", "uri", "status", "bytes_sent", "body_bytes_sent")

    def __init__(self, fields):
        self.connection = int(fields[0])
        self.number = int(fields[1])
        self.uri = fields[2]
        self.status = int(fields[3])
        self.bytes_sent = int(fields[4])
        self.body_bytes_sent = int(fields[5])


class Nginx:
    def __init__(self, exe, prefix, memory_root, disk_root):
        self.prefix = os.path.abspath(prefix)
        for sub in ("logs", "temp"):
            os.makedirs(os.path.join(self.prefix, sub), exist_ok=True)
        self.log = os.path.join(self.prefix, "logs", "access.log")
        self.error_log = os.path.join(self.prefix, "logs", "error.log")
        self.conf = os.path.join(self.prefix, "nginx.conf")
        self.markers = 0
        self.proc = None
        # A port found free may be taken before nginx binds it: other ports then.
        for _ in range(5):
            self.memory_port, self.disk_port, self.small_buffer_port = free_port(), free_port(), free_port()
            if len({self.memory_port, self.disk_port, self.small_buffer_port}) < 3:
                continue
            with open(self.conf, "w") as f:
                f.write(CONFIG.format(user=user_line(), prefix=self.prefix, log_format=LOG_FORMAT,
                                      memory_port=self.memory_port, memory_root=os.path.abspath(memory_root),
                                      disk_port=self.disk_port, disk_root=os.path.abspath(disk_root),
                                      small_buffer_port=self.small_buffer_port))
            self.proc = subprocess.Popen(
                [exe, "-p", self.prefix + "/", "-c", self.conf, "-e", self.error_log,
                 "-g", "daemon off; pid %s;" % os.path.join(self.prefix, "nginx.pid")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            if self._wait_until_up():
                return
            self.stop()
        raise RuntimeError("nginx did not start; see " + self.error_log)

    def _wait_until_up(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                for port in (self.memory_port, self.disk_port, self.small_buffer_port):
                    socket.create_connection(("127.0.0.1", port), 1).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def url(self, path, disk=False):
        return "http://127.0.0.1:%d%s" % (self.disk_port if disk else self.memory_port, path)

    def small_buffer_url(self, path):
        return "http://127.0.0.1:%d%s" % (self.small_buffer_port, path)

    def host(self, disk=False):
        return "127.0.0.1:%d" % (self.disk_port if disk else self.memory_port)

    def mark(self):
        """Where the log stands now: requests() returns what comes after."""
        return os.path.getsize(self.log) if os.path.exists(self.log) else 0

    def requests(self, since):
        """The requests logged after mark() gave since, once every request before a
        marker of ours is in: one worker logs in the order it finishes requests, and a
        client that left early is seen before a connection that comes after it."""
        self.markers += 1
        marker = "/__marker?%d" % self.markers
        with NO_PROXY.open(self.url(marker), timeout=WAIT_SECONDS) as answer:
            answer.read()
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            with open(self.log) as f:
                f.seek(since)
                rows = [line.rstrip("\n").split("\t") for line in f if line.endswith("\n")]
            if any(r[2] == marker for r in rows):
                return [Request(r) for r in rows if not r[2].startswith("/__marker?")]
            time.sleep(0.02)
        raise RuntimeError("nginx did not log the marker request")

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.send_signal(signal.SIGQUIT)  # graceful: workers finish, then exit
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait(10)
