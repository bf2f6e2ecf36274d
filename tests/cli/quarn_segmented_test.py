#!/usr/bin/env python3
"""quarn-resolve --download --connections N as a user runs it, against quarn-test-server
throttled per connection: all connections open at once, one slow connection, servers
that refuse extra connections, a server that ignores Range, a file replaced between two
range requests, kill -9 at random moments, and a part left by a download over one
connection.

Usage: quarn_segmented_test.py --resolve EXE --server EXE [--platform windows --emulator CMD]
                               [unittest args]

Each case starts its own server, so that connection numbers and request counts are its
own. Nothing here measures speed: rates only keep several connections open at once.
"""
import json
import os
import random
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

import quarn_program
from test_server import TestServer

CONFIG = None
PROGRAM = None
WAIT_SECONDS = 120  # bound on every run of the program under test
MIB = 1024 * 1024
CONNECTIONS = 4


def child_env():
    return quarn_program.child_env(LC_ALL="C.UTF-8", QUARN_RETRY_WAIT_MS="10")


def linux_only(test, why):
    if PROGRAM.windows:
        test.skipTest(f"Linux only: {why}")


class Site:
    """A server over one media file /djmusic/NAME.mp4 and its page, started with the
    given options; its log is read once it holds every request made so far."""

    def __init__(self, root, name, data, *options):
        self.name = name
        self.path = "/djmusic/%s.mp4" % name
        self.markers = 0  # requests of our own that showed the log complete
        self.www = os.path.join(root, "www")
        os.makedirs(os.path.join(self.www, "djmusic"))
        os.makedirs(os.path.join(self.www, "pages"))
        with open(os.path.join(self.www, "djmusic", name + ".mp4"), "wb") as f:
            f.write(data)
        with open(os.path.join(self.www, "pages", name + ".html"), "w") as f:
            f.write('<p>track</p>\nplayer.setup({file: "%s", image: "x.jpg"});\n' % name)
        with open(os.path.join(self.www, "pages", "marker.html"), "w") as f:
            f.write("marker\n")
        self.log = os.path.join(root, "server.log")
        self.server = TestServer([CONFIG.server, "--dir", self.www, "--ranges", "--log", self.log, *options],
                                 WAIT_SECONDS)
        self.port = self.server.port

    def stop(self):
        self.server.stop()

    def page(self):
        return "http://127.0.0.1:%d/pages/%s.html" % (self.port, self.name)

    def link(self):
        return "http://127.0.0.1:%d%s" % (self.port, self.path)

    def requests(self, path=None):
        """Every request so far for the media file (or for path: "*" for any), as dicts,
        in the order they were accepted. The server logs a connection once it and all before it have ended, so
        a request of our own after them shows when the log is complete."""
        self.markers += 1
        marker = "/pages/marker.html?%d" % self.markers
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, marker), timeout=WAIT_SECONDS) as answer:
            answer.read()
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            rows = []
            with open(self.log) as f:
                for line in f:
                    fields = line[:-1].split("\t") if line.endswith("\n") else []
                    if len(fields) >= 9:
                        rows.append(fields)
            if any(fields[1] == marker for fields in rows):
                return [{"status": int(f[2]), "sent": int(f[3]), "planned": int(f[4]), "outcome": f[5],
                         "range": f[7], "connection": int(f[8]), "path": f[1]}
                        for f in rows if (path or self.path) in ("*", f[1]) and f[1] != marker]
            time.sleep(0.05)
        raise AssertionError("the server did not log the marker request")


class Case(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quarn-segmented-test-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def site(self, name, data, *options):
        root = tempfile.mkdtemp(dir=self.root)
        site = Site(root, name, data, *options)
        self.addCleanup(site.stop)
        return site

    def out_dir(self):
        return tempfile.mkdtemp(prefix="out-", dir=self.root)

    def argv(self, site, out, connections=CONNECTIONS):
        return ["--download", "--json", "--progress", "none", "--connections", str(connections),
                "--media-host", "127.0.0.1:%d" % site.port, "--output-dir", PROGRAM.local_path(out), site.page()]

    def download(self, site, out, connections=CONNECTIONS):
        """Runs the program to its end; gives its exit status and its JSON object."""
        result = subprocess.run(PROGRAM.command(self.argv(site, out, connections)), capture_output=True,
                                env=child_env(), timeout=WAIT_SECONDS)
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        self.assertEqual(len(objects), 1, result)
        return result.returncode, objects[0]

    def assertDownloaded(self, out, name, data, status, obj):
        """Exit 0, no error, and the file alone in the folder, byte for byte."""
        self.assertEqual((status, obj["download_error"]), (0, None), obj)
        self.assertEqual(sorted(os.listdir(out)), [name + ".mp4"])
        with open(os.path.join(out, name + ".mp4"), "rb") as f:
            self.assertTrue(f.read() == data, "the file differs from the server's")


class AllAtOnce(Case):
    def test_every_connection_asked_for_is_open_at_once(self):
        # WinINet's own limit, two a server, would hold the third and fourth back. The
        # rate only keeps each piece (2 MiB) going long enough for all four to start.
        data = os.urandom(8 * MIB)
        site = self.site("four", data, "--connection-rate", str(MIB // 4))
        out = self.out_dir()
        status, obj = self.download(site, out)
        self.assertDownloaded(out, "four", data, status, obj)
        self.assertEqual(obj["connections"], CONNECTIONS, obj)
        ranged = [r for r in site.requests() if r["status"] == 206]
        self.assertGreaterEqual(len(ranged), CONNECTIONS - 1, ranged)


class SlowConnection(Case):
    def test_a_slow_connection_holds_nothing_back_and_the_file_is_whole(self):
        # Connection 1 fetches the page, 2 the file's first answer, 3 its first range of
        # its own: whichever is slow, faster ones must take its bytes over.
        for slow in (2, 3):
            with self.subTest(slow_connection=slow):
                data = os.urandom(6 * MIB)
                site = self.site("slow", data, "--connection-rate", str(MIB), "--slow-connection", "%d:10" % slow)
                out = self.out_dir()
                status, obj = self.download(site, out)
                self.assertDownloaded(out, "slow", data, status, obj)
                self.assertGreaterEqual(obj["connections"], 2)
                self.assertLessEqual(obj["connections"], CONNECTIONS)
                ranged = [r for r in site.requests() if r["status"] == 206]
                self.assertGreaterEqual(len(ranged), 1)


class RefusingServer(Case):
    def test_extra_connections_refused_never_fail_the_file(self):
        # At most two requests answered at once: the third connection on is refused.
        for limit in ("2", "2:429", "2:reset"):
            with self.subTest(busy_limit=limit):
                data = os.urandom(6 * MIB)
                site = self.site("busy", data, "--connection-rate", str(MIB), "--busy-limit", limit)
                out = self.out_dir()
                status, obj = self.download(site, out)
                self.assertDownloaded(out, "busy", data, status, obj)
                requests = site.requests()
                refused = [r for r in requests if r["status"] in (0, 429, 503)]
                self.assertTrue(refused, "no connection was refused: %s" % requests)


class HostLimit(Case):
    def test_jobs_times_connections_never_open_more_than_sixteen_to_one_host(self):
        # Three files with eight connections each would be 24. The server counts a
        # connection until it notices the close, so for a moment it may still count one
        # per file that the program has closed (a first answer cut at its piece's end)
        # beside the one that replaces it: 16, those 3 and a page make 20.
        names = ["h0", "h1", "h2"]
        files = {name: os.urandom(6 * MIB) for name in names}
        site = self.site(names[0], files[names[0]], "--connection-rate", str(MIB // 2), "--busy-limit", "20")
        for name in names[1:]:
            with open(os.path.join(site.www, "djmusic", name + ".mp4"), "wb") as f:
                f.write(files[name])
            with open(os.path.join(site.www, "pages", name + ".html"), "w") as f:
                f.write('player.setup({file: "%s", image: "x.jpg"});\n' % name)
        out = self.out_dir()
        pages = ["http://127.0.0.1:%d/pages/%s.html" % (site.port, name) for name in names]
        argv = self.argv(site, out, 8)[:-1] + ["--jobs", "3"] + pages
        result = subprocess.run(PROGRAM.command(argv), capture_output=True, env=child_env(), timeout=WAIT_SECONDS)
        self.assertEqual(result.returncode, 0, result.stderr)
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        self.assertEqual([o["download_error"] for o in objects], [None] * 3)
        for name in names:
            with open(os.path.join(out, name + ".mp4"), "rb") as f:
                self.assertTrue(f.read() == files[name], name)
        refused = [r for r in site.requests("*") if r["status"] in (0, 503)]
        self.assertFalse(refused, "more than sixteen connections were open at once")
        self.assertTrue(all(o["connections"] > 1 for o in objects), objects)


class IgnoredRange(Case):
    def test_a_server_that_ignores_range_gives_the_file_over_one_answer(self):
        data = os.urandom(4 * MIB)
        site = self.site("whole", data, "--connection-rate", str(2 * MIB), "--ignore-range")
        out = self.out_dir()
        status, obj = self.download(site, out)
        self.assertDownloaded(out, "whole", data, status, obj)
        requests = site.requests()
        whole = [r for r in requests if r["status"] == 200 and r["outcome"] == "complete" and r["sent"] == len(data)]
        self.assertEqual(len(whole), 1, requests)


class ChangedFile(Case):
    def test_a_file_replaced_between_range_requests_is_never_mixed(self):
        # The same length, every byte different: any mix of the two shows.
        first = os.urandom(6 * MIB)
        second = bytes(b ^ 0x5A for b in first)
        for after in (1, 2, 3):
            with self.subTest(requests_before_the_change=after):
                replacement = os.path.join(self.root, "second-%d.bin" % after)
                with open(replacement, "wb") as f:
                    f.write(second)
                site = self.site("changing", first, "--connection-rate", str(MIB),
                                 "--version-after", "/djmusic/changing.mp4=%d:%s" % (after, replacement))
                out = self.out_dir()
                status, obj = self.download(site, out)
                self.assertEqual((status, obj["download_error"]), (0, None), obj)
                self.assertEqual(sorted(os.listdir(out)), ["changing.mp4"])
                with open(os.path.join(out, "changing.mp4"), "rb") as f:
                    got = f.read()
                self.assertTrue(got in (first, second), "the file is neither version: mixed or damaged")


class Killed(Case):
    KILLS = 8

    def test_kill_9_at_random_moments_then_a_run_ends_byte_identical(self):
        linux_only(self, "SIGKILL reaches the program itself only without Wine's launcher between")
        data = os.urandom(8 * MIB)
        site = self.site("killed", data, "--connection-rate", str(MIB // 2))
        out = self.out_dir()
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        kills = 0
        for _ in range(self.KILLS):
            proc = subprocess.Popen(PROGRAM.command(self.argv(site, out)), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=child_env())
            try:
                proc.wait(rng.uniform(0.2, 2.0))
            except subprocess.TimeoutExpired:
                proc.kill()
                kills += 1
            proc.wait(WAIT_SECONDS)
            if os.path.exists(os.path.join(out, "killed.mp4")):
                break  # it finished before the kill came
        status, obj = self.download(site, out)
        self.assertDownloaded(out, "killed", data, status, obj)
        sent = sum(r["sent"] for r in site.requests())
        bound = len(data) + kills * CONNECTIONS * MIB
        self.assertLessEqual(sent, bound, "seed %d: %d kills, %d body bytes sent for a file of %d"
                             % (seed, kills, sent, len(data)))


class OldRecord(Case):
    def test_a_part_from_one_connection_continues_from_its_end(self):
        data = os.urandom(6 * MIB)
        kept = 1_000_003
        site = self.site("old", data, "--connection-rate", str(MIB))
        head = urllib.request.Request(site.link(), headers={"Range": "bytes=0-0"})
        with urllib.request.urlopen(head, timeout=WAIT_SECONDS) as answer:
            etag, modified = answer.headers["ETag"], answer.headers["Last-Modified"]
            answer.read()
        out = self.out_dir()
        with open(os.path.join(out, "old.mp4.part"), "wb") as f:
            f.write(data[:kept])
        with open(os.path.join(out, "old.mp4.part.validator"), "w", newline="\n") as f:
            f.write("quarn-part 1\nurl %s\netag %s\nlast-modified %s\nlength %d\nend\n"
                    % (site.link(), etag, modified, len(data)))
        status, obj = self.download(site, out)
        self.assertDownloaded(out, "old", data, status, obj)
        self.assertTrue(obj["resumed"])
        requests = site.requests()[1:]  # after our own look at the validators
        self.assertTrue(requests and requests[0]["range"].startswith("bytes=%d-" % kept), requests)
        self.assertFalse([r for r in requests if r["status"] == 206 and r["range"].startswith("bytes=0-")], requests)


def main():
    global CONFIG, PROGRAM
    CONFIG, PROGRAM, argv = quarn_program.parse_arguments("--server")
    CONFIG.server = os.path.abspath(CONFIG.server)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
