#!/usr/bin/env python3
"""quarn-resolve --download against a real nginx on 127.0.0.1: resuming with nginx's own
Range, If-Range and ETag answers, a file changed between runs, and answers cut short at
points across the header and the body by a cutting proxy in front of nginx; and how many
connections a run of pages takes.

nginx runs in the foreground with this folder's config, its prefix (files, logs, temp
folders) a new folder under --work; the pages it serves name media files that the
program fetches from nginx, or through the proxy with --media-host set to it.

Usage: nginx_download_test.py --resolve EXE --nginx EXE --config FILE --work DIR [unittest args]
"""
import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from cutting_proxy import CuttingProxy

CONFIG = None
NGINX = None
WAIT_SECONDS = 60  # bound on every wait
MEDIA_SIZE = 1_500_000


def child_env():
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1"
    env["LC_ALL"] = "C.UTF-8"
    env["QUARN_RETRY_WAIT_MS"] = "10"  # retries without the real pauses
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """nginx in a prefix of its own, with the pages and media files the tests use."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="nginx-", dir=CONFIG.work)
        for sub in ("logs", "temp", "www/pages", "www/djmusic"):
            os.makedirs(os.path.join(self.prefix, sub))
        self.proc = None
        # A port found free may be taken before nginx binds it: another one then.
        for _ in range(5):
            self.port = free_port()
            with open(CONFIG.config) as f:
                conf = f.read().replace("@PORT@", str(self.port))
            with open(os.path.join(self.prefix, "nginx.conf"), "w") as f:
                f.write(conf)
            self.proc = subprocess.Popen(
                [CONFIG.nginx, "-p", self.prefix + "/", "-c", "nginx.conf", "-e", "logs/error.log"],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if self._wait_until_up():
                return
            self.stop()
        raise RuntimeError("nginx did not start: " + self.error_log())

    def _wait_until_up(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), 1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def error_log(self):
        path = os.path.join(self.prefix, "logs", "error.log")
        return open(path, errors="replace").read() if os.path.exists(path) else "(no error log)"

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stderr.close()

    def put_media(self, name, data, mtime=None):
        path = os.path.join(self.prefix, "www", "djmusic", name + ".mp4")
        with open(path, "wb") as f:
            f.write(data)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        with open(os.path.join(self.prefix, "www", "pages", name + ".html"), "w") as f:
            f.write('<p>track</p>\nplayer.setup({file: "%s", image: "x.jpg"});\n' % name)
        return "http://127.0.0.1:%d/pages/%s.html" % (self.port, name)

    def requests(self, name, count):
        """(status, body bytes, Range, If-Range, ETag sent) of each request for the media
        file, once the access log holds count of them (nginx logs a request as it ends).
        A line still being written is not read yet."""
        uri = "/djmusic/%s.mp4" % name
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            rows = []
            with open(os.path.join(self.prefix, "logs", "access.log")) as f:
                for line in f:
                    fields = line[:-1].split("\t") if line.endswith("\n") else []
                    if len(fields) == 6 and fields[0] == uri:
                        rows.append((int(fields[1]), int(fields[2]), *fields[3:]))
            if len(rows) >= count or time.monotonic() > deadline:
                return rows
            time.sleep(0.05)


    def put_page(self, name, size):
        """A page of about size bytes whose link is on its second line."""
        head = '<p>track</p>\nplayer.setup({file: "%s", image: "x.jpg"});\n' % name
        filler = "<p>" + "x" * 76 + "</p>\n"
        with open(os.path.join(self.prefix, "www", "pages", name + ".html"), "w") as f:
            f.write(head + filler * max(0, (size - len(head)) // len(filler)))
        return "http://127.0.0.1:%d/pages/%s.html" % (self.port, name)

    def connections_for(self, uris):
        """The connections that served these paths, once the log holds each of them."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            served = {}
            with open(os.path.join(self.prefix, "logs", "connections.log")) as f:
                for line in f:
                    fields = line[:-1].split("\t") if line.endswith("\n") else []
                    if len(fields) == 2 and fields[1] in uris:
                        served[fields[1]] = fields[0]
            if len(served) == len(uris) or time.monotonic() > deadline:
                return served


def setUpModule():
    global NGINX
    NGINX = Nginx()


def tearDownModule():
    NGINX.stop()
    shutil.rmtree(NGINX.prefix, ignore_errors=True)


def media(seed, size=MEDIA_SIZE):
    return bytes((i * 7919 + seed * 131 + (i >> 11)) & 0xFF for i in range(size))


class Case(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="out-", dir=NGINX.prefix)

    def command(self, media_host, *args):
        return [CONFIG.resolve, "--download", "--json", "--progress", "none", "--media-host", media_host,
                "--output-dir", self.out, *args]

    def run_resolve(self, page, *args, media_host=None):
        result = subprocess.run(self.command(media_host or "127.0.0.1:%d" % NGINX.port, *args, page),
                                capture_output=True, env=child_env(), timeout=WAIT_SECONDS * 2)
        objects = [json.loads(line) for line in result.stdout.decode().splitlines()]
        return result.returncode, objects, result.stderr.decode(errors="replace")

    def interrupt(self, name, page):
        """Starts a slow download and stops it with SIGINT once the part holds 300 kB."""
        proc = subprocess.Popen(self.command("127.0.0.1:%d" % NGINX.port, "--limit-rate", "300K", page),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env())
        part = os.path.join(self.out, name + ".mp4.part")
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and proc.poll() is None and \
                (not os.path.exists(part) or os.path.getsize(part) < 300_000):
            time.sleep(0.05)
        proc.send_signal(signal.SIGINT)
        stdout, stderr = proc.communicate(timeout=WAIT_SECONDS)
        self.assertEqual(proc.returncode, 130, stderr)
        (obj,) = [json.loads(line) for line in stdout.decode().splitlines()]
        self.assertEqual(obj["download_error"]["kind"], "interrupted")
        self.assertEqual(sorted(os.listdir(self.out)), [name + ".mp4.part", name + ".mp4.part.validator"])
        kept = os.path.getsize(part)
        self.assertEqual(obj["bytes"], kept)
        self.assertLess(kept, MEDIA_SIZE)
        return kept

    def final_file(self, name):
        with open(os.path.join(self.out, name + ".mp4"), "rb") as f:
            return f.read()


class Resume(Case):
    def test_the_next_run_asks_for_the_rest_and_ends_byte_identical(self):
        data = media(1)
        page = NGINX.put_media("resume", data, mtime=time.time() - 60)
        kept = self.interrupt("resume", page)

        status, (obj,), stderr = self.run_resolve(page)
        self.assertEqual(status, 0, stderr)
        self.assertEqual((obj["bytes"], obj["resumed"], obj["download_error"]), (MEDIA_SIZE, True, None))
        self.assertTrue(self.final_file("resume") == data, "the resumed file differs")
        first, last = NGINX.requests("resume", 2)[-2:]
        etag = first[4]
        self.assertTrue(etag.startswith('"'), "nginx sends a strong ETag: %r" % etag)
        self.assertEqual(last, (206, MEDIA_SIZE - kept, "bytes=%d-" % kept, etag, etag))


class Changed(Case):
    def test_a_file_changed_between_runs_is_fetched_again_whole_never_spliced(self):
        for size in (MEDIA_SIZE, MEDIA_SIZE + 4096, MEDIA_SIZE - 4096):
            with self.subTest(size=size):
                name = "changed%d" % size
                before = time.time() - 120
                page = NGINX.put_media(name, media(2), mtime=before)
                self.interrupt(name, page)
                changed = media(3, size)
                NGINX.put_media(name, changed, mtime=before + 30)

                status, (obj,), stderr = self.run_resolve(page)
                self.assertEqual(status, 0, stderr)
                self.assertEqual((obj["bytes"], obj["resumed"]), (size, False))
                self.assertTrue(self.final_file(name) == changed, "the file is not the changed one")
                # Asked for the rest with the old ETag; nginx answered with the whole new file.
                last = NGINX.requests(name, 2)[-1]
                self.assertEqual(last[0], 200)
                self.assertNotEqual(last[3], "-", "no If-Range with the Range")
                for entry in os.listdir(self.out):
                    os.remove(os.path.join(self.out, entry))


class Cuts(Case):
    # Where the first answers end, in bytes from the answer's start; nginx's header for
    # these files is about 250 bytes. Cuts inside the header, at its end, in the body
    # around the program's read size, and one byte before the end.
    HEADER_CUTS = (1, 9, 17, 30, 40, 56, 100, 200)
    BODY_CUTS = (300, 16_384, 131_072, 262_144 + 300, MEDIA_SIZE // 2)

    @classmethod
    def setUpClass(cls):
        cls.proxy = CuttingProxy(NGINX.port)
        cls.data = media(4)
        cls.page = NGINX.put_media("cut", cls.data, mtime=time.time() - 60)

    @classmethod
    def tearDownClass(cls):
        cls.proxy.close()

    def download_through_cuts(self, cuts, *args):
        """A run into a new folder whose first answers are cut where cuts say."""
        self.out = tempfile.mkdtemp(prefix="out-", dir=NGINX.prefix)
        self.proxy.cut_next(cuts)
        status, objects, stderr = self.run_resolve(self.page, *args, media_host="127.0.0.1:%d" % self.proxy.port)
        return status, objects, stderr, self.proxy.connections()

    def header_length(self):
        with socket.create_connection(("127.0.0.1", NGINX.port), WAIT_SECONDS) as s:
            s.sendall(b"HEAD /djmusic/cut.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            head = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    return len(head)
                head += chunk

    def test_cut_answers_end_byte_identical_with_retries(self):
        header = self.header_length()
        cuts = [*self.HEADER_CUTS, header - 1, header, header + 1, *(header + c for c in self.BODY_CUTS),
                header + MEDIA_SIZE - 1]
        for cut in cuts:
            with self.subTest(cut=cut):
                for cut_count in (1, 2):
                    status, objects, stderr, connections = self.download_through_cuts([cut] * cut_count)
                    self.assertEqual(status, 0, stderr)
                    self.assertEqual((objects[0]["bytes"], objects[0]["download_error"]), (MEDIA_SIZE, None))
                    self.assertTrue(self.final_file("cut") == self.data, "not byte-identical after the cuts")
                    self.assertLessEqual(len(connections), cut_count + 2, connections)

    def test_an_answer_cut_before_its_body_fails_without_retries_and_keeps_no_final_name(self):
        # (A cut after body bytes is asked again at once, without using a retry.)
        for cut in (*self.HEADER_CUTS, self.header_length()):
            with self.subTest(cut=cut):
                status, (obj,), stderr, connections = self.download_through_cuts([cut] * 10, "--retries", "0")
                self.assertEqual(status, 2, stderr)
                self.assertIsNotNone(obj["download_error"])
                self.assertNotIn("cut.mp4", os.listdir(self.out))
                part = os.path.join(self.out, "cut.mp4.part")
                if os.path.exists(part):
                    with open(part, "rb") as f:
                        kept = f.read()
                    self.assertTrue(self.data.startswith(kept), "the part holds bytes that are not the file's")
                self.assertLessEqual(len(connections), 10, connections)


class Pages(Case):
    """A page whose link came early leaves its connection for the next page when what is
    left of it is short; a long rest is not read, and its connection goes."""

    def resolve_pages(self, pages, *args):
        result = subprocess.run([CONFIG.resolve, "--media-host", "127.0.0.1:%d" % NGINX.port, *args, *pages],
                                capture_output=True, env=child_env(), timeout=WAIT_SECONDS * 2)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout.decode().splitlines()

    def test_a_run_of_pages_keeps_about_one_connection_a_job(self):
        for jobs, count in ((1, 12), (4, 40)):
            with self.subTest(jobs=jobs):
                names = ["keep-%d-%d" % (jobs, i) for i in range(count)]
                pages = [NGINX.put_page(name, 50_000) for name in names]
                links = self.resolve_pages(pages, "--jobs", str(jobs))
                self.assertEqual(links, ["http://127.0.0.1:%d/djmusic/%s.mp4" % (NGINX.port, n) for n in names])
                served = NGINX.connections_for({"/pages/%s.html" % name for name in names})
                self.assertEqual(len(served), count)
                self.assertLessEqual(len(set(served.values())), jobs)

    def test_a_long_rest_is_left_unread_with_its_connection(self):
        pages = [NGINX.put_page("long-rest", 4_000_000), NGINX.put_page("after-long", 2_000),
                 NGINX.put_page("after-short", 2_000)]
        self.resolve_pages(pages, "--jobs", "1")
        served = NGINX.connections_for({"/pages/long-rest.html", "/pages/after-long.html",
                                        "/pages/after-short.html"})
        self.assertNotEqual(served["/pages/long-rest.html"], served["/pages/after-long.html"])
        self.assertEqual(served["/pages/after-long.html"], served["/pages/after-short.html"])


def main():
    global CONFIG
    parser = argparse.ArgumentParser()
    parser.add_argument("--resolve", required=True)
    parser.add_argument("--nginx", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--work", required=True)
    CONFIG, rest = parser.parse_known_args()
    if not (os.path.isfile(CONFIG.nginx) and os.access(CONFIG.nginx, os.X_OK)):
        print("cannot run: no nginx (%s); scripts/install-deps.sh linux installs nginx-light" % CONFIG.nginx,
              file=sys.stderr)
        return 1
    os.makedirs(CONFIG.work, exist_ok=True)
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
