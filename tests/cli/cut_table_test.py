#!/usr/bin/env python3
"""Answers cut at every point, through quarn-resolve --download: one table of cases, run
by the Linux build and by quarn-resolve.exe under Wine.

Usage: cut_table_test.py --resolve EXE [--platform windows --emulator CMD] [--sample N]

Five kinds of answer carry the same file: a 200 with Content-Length, a 206 that
continues a part already on disk, a chunked 200, a chunked 200 from a server that says
Accept-Ranges: bytes but ignores Range (every later answer is the whole file again), and
a 200 with neither (its end the connection's close). Each is cut once: at every byte of its head, and at body offsets
around the edges of the download's 32 KiB socket reads. A cut is the connection's close (FIN);
a 200 with neither length nor chunks is cut in its body by a reset, since a clean close
there is its end. Only the first answer for a case's file is cut; later ones are whole
and honour Range and If-Range.

With --retries 0 a cut ends in a reported failure, no final name, and a part that holds
only the file's own bytes (at least the bytes it had) -- or, where the HTTP layer ends a
cut body without an error and the rest is asked for at once (WinINet), in the whole file.
With retries every case ends in the whole file, except where the HTTP layer cannot
tell a cut body without a length from a whole one and the server ignores Range (WinINet,
the range-ignoring kind): nothing can confirm such a body, and the download fails
clearly once the server has shown that it ignores the range, keeping its part. Every
case asks a bounded number of times. The server here is a small one of the test's own: it has to stop an answer at any
byte of its head and reset a connection, which a file server never does on purpose.

Besides the table, servers that never give the whole file (the same bytes cut again and
again, a stall) end in a failure after the retries, and a slow, steady one has no clock.

--sample N keeps every Nth head byte (and the first and last ten), for a build whose
process start is slow (Wine); the body offsets are always all taken.
"""
import argparse
import hashlib
import json
import os
import shutil
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CONFIG = None
WAIT_SECONDS = 600
FILE = hashlib.sha256(b"seed").digest() * (300 * 1024 // 32) + b"tail"
ETAG = '"cut-table-1"'
LAST_MODIFIED = "Tue, 15 Nov 1994 12:45:26 GMT"
PART = 100_000  # what a resumed case has on disk
READ = 32 * 1024
BODY_OFFSETS = [0, 1, READ - 1, READ, READ + 1, 2 * READ - 1, 2 * READ, 2 * READ + 1]
KINDS = ["length", "resume", "chunked", "ignoring", "plain"]
CHUNK = 50_000  # chunk size on the wire: chunk heads fall inside the reads
MAX_REQUESTS = 8  # per case and run, whatever happens


def head_for(kind, start):
    """The answer's head for a request from byte start (a resume asks from PART)."""
    lines = []
    if kind == "resume":
        lines.append("HTTP/1.1 206 Partial Content")
        lines.append("Content-Range: bytes %d-%d/%d" % (start, len(FILE) - 1, len(FILE)))
        lines.append("Content-Length: %d" % (len(FILE) - start))
    else:
        lines.append("HTTP/1.1 200 OK")
        if kind == "length":
            lines.append("Content-Length: %d" % len(FILE))
        elif kind in ("chunked", "ignoring"):
            lines.append("Transfer-Encoding: chunked")
        if kind == "ignoring":
            lines.append("Accept-Ranges: bytes")
    lines += ["Content-Type: video/mp4", "ETag: " + ETAG, "Last-Modified: " + LAST_MODIFIED,
              "Date: " + time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime()), "Connection: close"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def chunked(body):
    out = b""
    for i in range(0, len(body), CHUNK):
        piece = body[i:i + CHUNK]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


def is_chunked(kind):
    return kind in ("chunked", "ignoring")


def wire_offset_of_body_byte(kind, offset):
    """Where in the body's wire bytes the file's byte number offset (of this answer) starts."""
    if not is_chunked(kind):
        return offset
    whole_chunks, within = divmod(offset, CHUNK)
    size = 0
    for i in range(whole_chunks):
        size += len(b"%x\r\n" % CHUNK) + CHUNK + 2
    rest = min(CHUNK, len(FILE) - whole_chunks * CHUNK)
    return size + len(b"%x\r\n" % rest) + within


class Case:
    def __init__(self, kind, where, at):
        self.kind, self.where, self.at = kind, where, at  # where: "head" or "body"
        self.id = "%s-%s-%d" % (kind, where, at)

    def __repr__(self):
        return self.id


def cases(sample):
    table = []
    for kind in KINDS:
        head_length = len(head_for(kind, PART if kind == "resume" else 0))
        for at in range(head_length):
            if sample > 1 and 10 <= at < head_length - 10 and at % sample != 0:
                continue
            table.append(Case(kind, "head", at))
        body_length = len(FILE) - (PART if kind == "resume" else 0)
        for at in BODY_OFFSETS + [body_length - 1]:
            if at < body_length:
                table.append(Case(kind, "body", at))
    return table


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    request_queue_size = 128
    allow_reuse_address = True

    def __init__(self, table):
        super().__init__(("127.0.0.1", 0), Handler)
        self.table = {case.id: case for case in table}
        self.lock = threading.Lock()
        self.requests = {}  # case id -> [(range, if-range)]

    def count(self, case_id, headers):
        with self.lock:
            seen = self.requests.setdefault(case_id, [])
            seen.append((headers.get("range"), headers.get("if-range")))
            return len(seen) - 1


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        data = b""
        self.request.settimeout(WAIT_SECONDS)
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(65536)
            if not piece:
                return
            data += piece
        lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        target = lines[0].split(" ")[1]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        name = target.rsplit("/", 1)[-1]
        if target.startswith("/pages/"):
            body = ('player.setup({file: "%s", image: "x.jpg"});\n' % name[:-len(".html")]).encode()
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            return
        stem = name[:-len(".mp4")]
        if stem in HOSTILE:
            self.server.count(stem, headers)
            HOSTILE[stem](self)
            return
        case = self.server.table.get(stem)
        if case is None:
            self.request.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        earlier = self.server.count(case.id, headers)
        start = 0
        ranged = headers.get("range", "").startswith("bytes=") and headers.get("if-range") == ETAG
        if ranged:
            start = int(headers["range"][len("bytes="):].rstrip("-"))
        if case.kind == "ignoring":
            start, ranged = 0, False
        if earlier > 0 or ranged and case.kind != "resume":
            self.whole(case.kind, start, ranged)
            return
        kind = case.kind
        head = head_for(kind, start)
        body = FILE[start:]
        wire = chunked(body) if is_chunked(kind) else body
        if case.where == "head":
            self.request.sendall(head[:case.at])
            self.close_cleanly()
            return
        self.request.sendall(head + wire[:wire_offset_of_body_byte(kind, case.at)])
        if kind == "plain":
            # Without a length a clean close is the end: a cut is a reset.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
        else:
            self.close_cleanly()

    def whole(self, kind, start, ranged):
        if ranged and start >= len(FILE):
            self.request.sendall(("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n"
                                  "Content-Length: 0\r\nETag: %s\r\nConnection: close\r\n\r\n"
                                  % (len(FILE), ETAG)).encode())
            return
        if ranged or kind == "resume":
            self.request.sendall(head_for("resume", start) + FILE[start:])
        else:
            body = FILE
            self.request.sendall(head_for(kind, 0) + (chunked(body) if is_chunked(kind) else body))
        self.close_cleanly()

    def close_cleanly(self):
        try:
            self.request.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def ignores_range_and_cuts_every_answer(handler):
    handler.request.sendall(head_for("length", 0) + FILE[:921])
    handler.close_cleanly()


def sends_its_head_then_nothing(handler):
    handler.request.sendall(head_for("length", 0) + FILE[:1000])
    handler.request.settimeout(WAIT_SECONDS)
    handler.request.recv(1)  # until the client gives up


def slow_but_steady(handler):
    handler.request.sendall(head_for("length", 0))
    for i in range(0, len(FILE), len(FILE) // 20):
        handler.request.sendall(FILE[i:i + len(FILE) // 20])
        time.sleep(0.1)
    handler.close_cleanly()


# Servers with their own idea of an answer, by the name of the file they serve.
HOSTILE = {"ignore-921": ignores_range_and_cuts_every_answer, "stall": sends_its_head_then_nothing,
           "steady": slow_but_steady}


def local_path(path):
    return "Z:" + path.replace("/", "\\") if CONFIG.platform == "windows" else path


def command(args):
    if not CONFIG.emulator:
        return [CONFIG.resolve, *args]
    return [*CONFIG.emulator.split("|"), "--exact", CONFIG.resolve, *args]


def child_env():
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost,::1"
    env["LC_ALL"] = "C.UTF-8"
    env["QUARN_RETRY_WAIT_MS"] = "1"
    return env


class WithServer(unittest.TestCase):
    table = []

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quarn-cut-table-")
        self.server = Server(self.table)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def tearDown(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.root, ignore_errors=True)


class CutTable(WithServer):
    def setUp(self):
        self.table = cases(CONFIG.sample)
        super().setUp()

    def run_table(self, retries):
        """Runs every case in one process; returns (output folder, JSON object by case id)."""
        out = os.path.join(self.root, "retries-%d" % retries)
        os.makedirs(out)
        for case in self.table:
            if case.kind == "resume":
                link = "http://127.0.0.1:%d/djmusic/%s.mp4" % (self.port, case.id)
                with open(os.path.join(out, case.id + ".mp4.part"), "wb") as f:
                    f.write(FILE[:PART])
                with open(os.path.join(out, case.id + ".mp4.part.validator"), "w") as f:
                    f.write("quarn-part 1\nurl %s\netag %s\nlength %d\nend\n" % (link, ETAG, len(FILE)))
        urls = ["http://127.0.0.1:%d/pages/%s.html" % (self.port, case.id) for case in self.table]
        with self.server.lock:
            self.server.requests.clear()
        result = subprocess.run(
            command(["--download", "--json", "--progress", "none", "--jobs", "8", "--retries", str(retries),
                     "--media-host", "127.0.0.1:%d" % self.port, "--output-dir", local_path(out)]),
            input="".join(url + "\n" for url in urls).encode(),  # more than a Windows command line holds
            capture_output=True, env=child_env(), timeout=WAIT_SECONDS)
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        self.assertEqual(len(objects), len(self.table), result.stderr[-2000:])
        by_id = {}
        for case, obj in zip(self.table, objects):
            self.assertTrue(obj["url"].endswith("/%s.html" % case.id), obj)
            by_id[case.id] = obj
        return out, by_id, result.returncode

    def check_bounded(self):
        for case in self.table:
            asked = len(self.server.requests.get(case.id, []))
            self.assertLessEqual(asked, MAX_REQUESTS, case)

    def test_without_retries_a_cut_fails_and_keeps_only_right_bytes(self):
        out, objects, status = self.run_table(0)
        windows = CONFIG.platform == "windows"
        for case in self.table:
            with self.subTest(case=case.id):
                obj = objects[case.id]
                final = os.path.join(out, case.id + ".mp4")
                part = final + ".part"
                if os.path.exists(final):
                    # Only where a cut body ends without an error and its rest is asked for.
                    self.assertTrue(windows and case.where == "body", obj)
                    self.assertIsNone(obj["download_error"])
                    with open(final, "rb") as f:
                        self.assertTrue(f.read() == FILE, "a final name on a wrong file")
                    continue
                self.assertIsNotNone(obj["download_error"], "a cut reported as a success")
                self.assertIsNone(obj["file"])
                kept = b""
                if os.path.exists(part):
                    with open(part, "rb") as f:
                        kept = f.read()
                self.assertEqual(obj["bytes"], len(kept), "the count is the part's")
                self.assertTrue(FILE.startswith(kept), "the part holds other bytes than the file's")
                if case.kind == "resume":
                    self.assertGreaterEqual(len(kept), PART, "a cut answer destroyed the part")
        self.assertEqual(status, 2)
        self.check_bounded()

    def unconfirmable(self, case):
        """Whether the case can end in no whole file: a body without a length that the
        layer may end as if whole, from a server that ignores Range."""
        return CONFIG.platform == "windows" and case.kind == "ignoring"

    def test_with_retries_every_cut_ends_in_the_whole_file(self):
        out, objects, status = self.run_table(5)
        for case in self.table:
            with self.subTest(case=case.id):
                obj = objects[case.id]
                if self.unconfirmable(case):
                    self.assert_unconfirmed(case, obj, out)
                    continue
                self.assertIsNone(obj["download_error"], obj)
                with open(os.path.join(out, case.id + ".mp4"), "rb") as f:
                    self.assertTrue(f.read() == FILE, "not the file, byte for byte")
                self.assertFalse(os.path.exists(os.path.join(out, case.id + ".mp4.part")))
        self.assertEqual(status, 2 if any(map(self.unconfirmable, self.table)) else 0)
        self.check_bounded()

    def assert_unconfirmed(self, case, obj, out):
        """Failed at once, as a cut that nothing can confirm, once the server has shown
        that it ignores the range: no retry is spent, the part holds the file's bytes."""
        error = obj["download_error"] or {}
        self.assertEqual(error.get("code"), 12030, obj)
        self.assertIn("Range", error.get("message", ""), obj)
        self.assertFalse(os.path.exists(os.path.join(out, case.id + ".mp4")), "a final name on an unconfirmed file")
        kept = b""
        if os.path.exists(os.path.join(out, case.id + ".mp4.part")):
            with open(os.path.join(out, case.id + ".mp4.part"), "rb") as f:
                kept = f.read()
        self.assertTrue(FILE.startswith(kept), "the part holds other bytes than the file's")
        asked = self.server.requests.get(case.id, [])
        # A first answer that brought no byte is asked again; then one answer that did,
        # and one request for its rest.
        brought_nothing = case.where == "head" or case.at == 0
        self.assertLessEqual(len(asked), 3 if brought_nothing else 2, asked)
        self.assertEqual(asked[-1][0], "bytes=%d-" % len(kept), asked)


class Hostile(WithServer):
    """Servers that never give the whole file: every request loop ends, on both builds."""

    def run_one(self, name, *options, status=2, env=None):
        result = subprocess.run(
            command(["--download", "--json", "--progress", "none", *options, "--media-host", "127.0.0.1:%d" % self.port,
                     "--output-dir", local_path(self.root), "http://127.0.0.1:%d/pages/%s.html" % (self.port, name)]),
            capture_output=True, env=env or child_env(), timeout=WAIT_SECONDS)
        (obj,) = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        self.assertEqual(result.returncode, status, obj)
        if status == 0:
            return obj, len(self.server.requests.get(name, []))
        self.assertFalse(os.path.exists(os.path.join(self.root, name + ".mp4")), "a final name")
        return obj, len(self.server.requests.get(name, []))

    def test_the_same_bytes_again_are_no_progress(self):
        # Bringing again the bytes the part has counts as a failed attempt, whether the
        # layer reports the cut (libcurl) or ends the body as if it were whole (WinINet).
        for retries in (0, 2):
            with self.subTest(retries=retries):
                with self.server.lock:
                    self.server.requests.clear()
                obj, asked = self.run_one("ignore-921", "--retries", str(retries))
                self.assertEqual(obj["download_error"]["code"], 12030)
                self.assertEqual(obj["bytes"], 921)
                self.assertLessEqual(asked, retries + 2)

    def test_a_stall_ends_the_attempt_and_the_retries_end_the_download(self):
        obj, asked = self.run_one("stall", "--retries", "1", "--stall-timeout", "1")
        self.assertEqual(obj["download_error"]["code"], 12002)
        self.assertEqual(asked, 2)
        # WinINet hands out nothing of a read that ended in the time-out.
        part = os.path.join(self.root, "stall.mp4.part")
        kept = open(part, "rb").read() if os.path.exists(part) else b""
        self.assertEqual(obj["bytes"], len(kept))
        self.assertTrue(kept == FILE[:1000] or CONFIG.platform == "windows" and kept == b"", len(kept))


    def test_a_download_has_no_clock_while_bytes_come(self):
        # Two seconds of steady bytes against a whole-request limit of half a second,
        # which pages keep (the libcurl build's QUARN_TOTAL_TIMEOUT_MS).
        env = child_env()
        env["QUARN_TOTAL_TIMEOUT_MS"] = "500"
        obj, asked = self.run_one("steady", "--retries", "0", "--stall-timeout", "5", status=0, env=env)
        self.assertEqual((obj["download_error"], obj["bytes"], asked), (None, len(FILE), 1))
        with open(os.path.join(self.root, "steady.mp4"), "rb") as f:
            self.assertTrue(f.read() == FILE)


def main():
    global CONFIG
    parser = argparse.ArgumentParser()
    parser.add_argument("--resolve", required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--sample", type=int, default=1)
    CONFIG, rest = parser.parse_known_args()
    CONFIG.resolve = os.path.abspath(CONFIG.resolve)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
