#!/usr/bin/env python3
"""Loopback HTTP/1.1 server for the end-to-end benchmark.

Serves generated track pages on 127.0.0.1, optionally throttled and delayed, and counts
what it sends:

  /small.html        20 KB track page, marker on line 200
  /top.html          20 MB page, marker on line 200 (the small page, then filler)
  /end.html          20 MB page, marker on the last line
  /none.html         20 MB page without a marker
  /batch/N.html      the small page with reference batch-N (N = 0 .. 99999)
  /__stats           JSON: requests, connections, body bytes sent (not counted itself)
  /__reset           zeroes the counters and returns them

A path may start with /rate=BYTES_PER_S and /delay=MS, e.g. /rate=2000000/top.html:
that response's body is throttled, its status line delayed. The options set defaults:

  --rate BYTES_PER_S   throttle every response body (0: as fast as the socket takes it)
  --delay MS           wait before every response's status line

The first line on standard output is the port. Keep-alive is honoured, so a client that
reuses connections shows fewer connections than requests. The send buffer is kept small
(64 KB) so that "bytes sent" stays close to what the client actually took.
"""

import argparse
import http.server
import json
import re
import socket
import socketserver
import sys
import threading
import time

MARKER_REFERENCE = "2024/05/track_8841_320k"
MARKER_LINE_NUMBER = 200
SMALL_BYTES = 20 * 1024
BIG_BYTES = 20 * 1024 * 1024
SEND_BUFFER = 64 * 1024
SLICE = 16 * 1024

WORDS = ("files profile fil filed file-list track player music album singer lyric play listen "
         "download volume time style font float left right mobile tile while if for").split()
CHINESE = [
    "这是一首关于夏天的歌曲，旋律轻快，适合在路上听。",
    "歌词写的是一个人离开家乡以后对老朋友的思念。",
    "专辑一共收录了十二首作品，录音在一个小录音室里完成。",
    "点击播放按钮即可在线试听，下载请先登录会员账号。",
]


class Random:
    """xorshift32: the same pages on every machine."""

    def __init__(self, seed=2463534242):
        self.state = seed

    def below(self, n):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x % n


def text(rng):
    if rng.below(3) == 0:
        return CHINESE[rng.below(len(CHINESE))]
    return " ".join(WORDS[rng.below(len(WORDS))] for _ in range(2 + rng.below(9)))


def filler_line(rng):
    n = 10000 + rng.below(90000)
    kind = rng.below(6)
    if kind == 0:
        return f'<li class="track-item"><a href="/play/{n}.html" title="{text(rng)}">{text(rng)}</a></li>'
    if kind == 1:
        return f'  <div style="float: left; width: 120px; font-size: 12px;">{text(rng)}</div>'
    if kind == 2:
        return f"\tvar profile = {{id: {n}, files: [], mobile: false}}; // {text(rng)}"
    if kind == 3:
        return f'<p class="lyric">{text(rng)}<br/>{text(rng)}</p>'
    if kind == 4:
        return f'<img src="/static/cover/{n}.jpg" alt="{text(rng)}" />'
    return f"<td>{text(rng)}</td><td>{n}</td>"


def marker_line(reference):
    return f"    player.setup({{file: '{reference}', image: '/static/cover/1.jpg', autostart: false}});"


def filler(rng, n_bytes):
    lines, size = [], 0
    while size < n_bytes:
        line = filler_line(rng)
        lines.append(line)
        size += len(line.encode()) + 1
    return "\n".join(lines) + "\n"


def small_page(reference, rng=None):
    rng = rng or Random()
    head = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>track</title></head>\n<body>\n"
    lines = [filler_line(rng) for _ in range(MARKER_LINE_NUMBER - 5)]
    page = head + "\n".join(lines) + "\n" + marker_line(reference) + "\n"
    # Pad after the marker to the page size.
    pad = filler(rng, SMALL_BYTES - len(page.encode()) - 20)
    return page + pad + "</body></html>\n"


def build_pages():
    small = small_page(MARKER_REFERENCE).encode()
    big_filler = filler(Random(12345), BIG_BYTES - len(small)).encode()
    assert small.count(b"file:") == 1 and b"file:" not in big_filler
    return {
        "/small.html": small,
        "/top.html": small + big_filler,
        "/end.html": big_filler + small,
        "/none.html": small.replace(b"file:", b"fyle:") + big_filler,
    }


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.requests = 0
        self.connections = 0
        self.bytes_sent = 0

    def add(self, **kw):
        with self.lock:
            for k, v in kw.items():
                setattr(self, k, getattr(self, k) + v)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "pageserver"

    def setup(self):
        super().setup()
        self.counted = False  # a connection counts once it asks for a page
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
        # Head and body go out as separate writes; without this a reused connection
        # waits for the client's delayed acknowledgement before every body.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def count_request(self):
        self.server.counters.add(requests=1, connections=0 if self.counted else 1)
        self.counted = True

    def log_message(self, *args):
        pass

    def body_for(self, path):
        if path in self.server.pages:
            return self.server.pages[path]
        if path.startswith("/batch/") and path.endswith(".html"):
            number = path[len("/batch/"):-len(".html")]
            if number.isdigit() and int(number) < 100000:
                return self.server.batch_template.replace(b"@N@", number.encode())
        return None

    def parse(self):
        path = self.path.split("?", 1)[0]
        rate, delay = self.server.rate, self.server.delay
        for _ in range(2):
            m = re.match(r"^/(rate|delay)=(\d+)(/.*)$", path)
            if not m:
                break
            if m.group(1) == "rate":
                rate = float(m.group(2))
            else:
                delay = int(m.group(2)) / 1000.0
            path = m.group(3)
        return path, rate, delay

    def do_GET(self):
        path, rate, delay = self.parse()
        if path.startswith("/__"):
            if path == "/__reset":
                with self.server.counters.lock:
                    self.server.counters.reset()
            c = self.server.counters
            with c.lock:
                body = json.dumps({"requests": c.requests, "connections": c.connections,
                                   "bytes_sent": c.bytes_sent}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        self.count_request()
        if delay > 0:
            time.sleep(delay)
        body = self.body_for(path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        self.send_body(memoryview(body), rate)

    def do_HEAD(self):
        path, _, delay = self.parse()
        if delay > 0:
            time.sleep(delay)
        body = self.body_for(path)
        self.count_request()
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()

    def send_body(self, view, rate):
        start = time.monotonic()
        sent = 0
        sock = self.connection
        try:
            while sent < len(view):
                if rate > 0:
                    # Pace the slices: never ahead of rate * elapsed.
                    due = start + sent / rate
                    now = time.monotonic()
                    if due > now:
                        time.sleep(due - now)
                    n = sock.send(view[sent:sent + SLICE])
                else:
                    n = sock.send(view[sent:sent + 256 * 1024])
                sent += n
                self.server.counters.add(bytes_sent=n)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rate", type=float, default=0, help="body bytes per second, 0: unthrottled")
    parser.add_argument("--delay", type=float, default=0, help="milliseconds before each response")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.pages = build_pages()
    server.batch_template = small_page("batch-@N@").encode()
    server.rate = args.rate
    server.delay = args.delay / 1000.0
    server.counters = Counters()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
