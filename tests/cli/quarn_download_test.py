#!/usr/bin/env python3
"""quarn-resolve --download as a user runs it: the real executable against the loopback
test server (with ranges), real folders, signals and a pseudo-terminal.

Usage: quarn_download_test.py --resolve EXE --server EXE [--platform windows --emulator CMD]
                              [unittest args]

With --platform windows the program is quarn-resolve.exe, run through --emulator (a
'|'-separated command: scripts/win32-wine.sh and its prefix's architecture). It is given
the folders by drive Z:, names them so, and writes its messages in the ANSI code page of
Wine's Chinese locale, 936. What only a POSIX system has (signals, a pseudo-terminal) is
Linux only here; the Windows console's control events and progress are tested by
tests/win32/ConsoleDriverTest.cpp.
"""
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import quarn_program
from test_server import TestServer

CONFIG = None
PROGRAM = None  # quarn-resolve, as quarn_program runs it
FIXTURE = None
WAIT_SECONDS = 60  # bound on every wait for the process under test

NOT_FOUND = "没有找到音乐URL"
ALREADY_THERE = "文件已存在，没有重新下载（--force 可覆盖）。"
KEYS = ["url", "media_url", "error", "file", "bytes", "resumed", "download_error", "connections"]


def windows():
    return PROGRAM.windows


def linux_only(test, why):
    if windows():
        test.skipTest(f"Linux only: {why}")


def local_path(path):
    return PROGRAM.local_path(path)


def command(args):
    return PROGRAM.command(args)


def child_env(**extra):
    # Retries without the real pauses.
    return quarn_program.child_env(**{"LC_ALL": "C.UTF-8", "QUARN_RETRY_WAIT_MS": "10", **extra})


def lines(*items):
    """Lines as the program writes them: in UTF-8 (C.UTF-8) on Linux, code page 936 under Wine."""
    return b"".join((i if isinstance(i, bytes) else i.encode("gbk" if windows() else "utf-8")) + b"\n"
                    for i in items)


class Fixture:
    MEDIA = {  # name under /djmusic/ -> size
        "a.mp4": 200_000, "b.mp4": 150_000, "cut.mp4": 300_000, "cut2.mp4": 300_000, "busy.mp4": 50_000,
        "busy2.mp4": 50_000, "slow.mp4": 2_000_000, "slow2.mp4": 2_000_000, "slow3.mp4": 2_000_000,
        "shown.mp4": 600_000,
        "same/a.mp4": 1000, "j1.mp4": 300_000, "j2.mp4": 300_000, "j3.mp4": 300_000, "j4.mp4": 300_000,
        "j5.mp4": 300_000, "a-track-with-a-long-name.mp4": 2_000_000, "guarded.mp4": 120_000,
    }
    PAGES = {  # page -> the reference its marker line names
        "a": "2024/a", "b": "b", "cut": "cut", "cut2": "cut2", "busy": "busy", "busy2": "busy2", "slow": "slow",
        "slow2": "slow2", "slow3": "slow3", "shown": "shown", "same": "same/a", "missing": "nothing/here",
        "j1": "j1", "j2": "j2", "j3": "j3", "j4": "j4", "j5": "j5",
        "long": "a-track-with-a-long-name", "guarded": "guarded",
    }
    # What the page behind a login and its media file ask of a request.
    SESSION = "session=member-7"
    KEY = "X-Quarn-Key: k1"

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quarn-download-test-")
        self.www = os.path.join(self.root, "www")
        self.media = {}
        for name, size in self.MEDIA.items():
            path = os.path.join(self.www, "djmusic", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            data = os.urandom(size)
            with open(path, "wb") as f:
                f.write(data)
            self.media[name] = data
        os.makedirs(os.path.join(self.www, "djmusic", "2024"), exist_ok=True)
        os.link(os.path.join(self.www, "djmusic", "a.mp4"), os.path.join(self.www, "djmusic", "2024", "a.mp4"))
        os.makedirs(os.path.join(self.www, "pages"))
        for page, reference in self.PAGES.items():
            with open(os.path.join(self.www, "pages", page + ".html"), "w") as f:
                f.write('<p>track</p>\nplayer.setup({file: "%s", image: "x.jpg"});\n' % reference)
        with open(os.path.join(self.www, "pages", "nolink.html"), "w") as f:
            f.write("<p>no player</p>\n")
        self.log = os.path.join(self.root, "server.log")
        self.request_log = os.path.join(self.root, "requests.log")
        self.cookies = os.path.join(self.root, "cookies.txt")
        with open(self.cookies, "w") as f:
            name, value = self.SESSION.split("=")
            f.write(f"# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/\tFALSE\t0\t{name}\t{value}\n")
        try:
            self.server = TestServer(
                [CONFIG.server, "--dir", self.www, "--ranges", "--log", self.log, "--request-log", self.request_log,
                 "--demand", "/pages/guarded.html=Cookie:" + self.SESSION,
                 "--demand", "/djmusic/guarded.mp4=Cookie:" + self.SESSION,
                 "--demand", "/djmusic/guarded.mp4=Referer:/pages/guarded.html",
                 "--demand", "/djmusic/guarded.mp4=" + self.KEY.replace(": ", ":"),
                 "--cut-first", "/djmusic/cut.mp4=150000", "--cut-first", "/djmusic/cut2.mp4=100000",
                 "--cut-first", "/djmusic/j3.mp4=100000",
                 "--unavailable-first", "/djmusic/busy.mp4=2", "--unavailable-first", "/djmusic/busy2.mp4=2"],
                WAIT_SECONDS)
        except RuntimeError:
            shutil.rmtree(self.root, ignore_errors=True)
            raise
        self.port = self.server.port

    def close(self):
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def page(self, name):
        return "http://127.0.0.1:%d/pages/%s.html" % (self.port, name)

    def link(self, reference):
        return "http://127.0.0.1:%d/djmusic/%s.mp4" % (self.port, reference)

    def requests(self, path, count):
        """(status, body bytes sent) of each finished request for path, from the log,
        once it holds count of them (the server logs a request shortly after it ends).
        A line still being written is not read yet."""
        deadline = time.monotonic() + WAIT_SECONDS
        rows = []
        while time.monotonic() < deadline:
            rows = []
            with open(self.log) as f:
                for line in f:
                    fields = line[:-1].split("\t") if line.endswith("\n") else []
                    if len(fields) >= 4 and fields[1] == path:
                        rows.append((int(fields[2]), int(fields[3])))
            if len(rows) >= count:
                break
            time.sleep(0.05)
        return rows


    def headers_of(self, target, where=lambda headers: True):
        """The headers of the finished requests for target that where accepts, from the
        request log, once it holds one; names in lower case."""
        deadline = time.monotonic() + WAIT_SECONDS
        found = []
        while time.monotonic() < deadline and not found:
            with open(self.request_log, encoding="utf-8") as f:
                logged = [json.loads(line) for line in f if line.endswith("\n")]
            found = [headers for headers in ({name.lower(): value for name, value in r["headers"]}
                                             for r in logged if r["target"] == target) if where(headers)]
            if not found:
                time.sleep(0.05)
        return found


def setUpModule():
    global FIXTURE
    FIXTURE = Fixture()


def tearDownModule():
    FIXTURE.close()


class Case(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="out-", dir=FIXTURE.root)

    def run_resolve(self, *args, env=None, cwd=None, progress="none"):
        """Runs with --download; a folder after --output-dir is given as the program names it."""
        argv = ["--download", "--media-host", "127.0.0.1:%d" % FIXTURE.port]
        if progress:
            argv += ["--progress", progress]
        for arg in args:
            argv.append(local_path(arg) if argv[-1] == "--output-dir" else arg)
        return subprocess.run(command(argv), capture_output=True, env=env or child_env(), cwd=cwd,
                              timeout=WAIT_SECONDS)

    def json_lines(self, result):
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        for obj in objects:
            self.assertEqual(list(obj), KEYS)
        return objects

    def read(self, name):
        with open(os.path.join(self.out, name), "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.out))


class Download(Case):
    def test_the_file_lands_in_the_folder_and_only_the_link_on_stdout(self):
        result = self.run_resolve("--output-dir", self.out, FIXTURE.page("a"))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, lines(FIXTURE.link("2024/a")), b""))
        self.assertEqual(self.files(), ["a.mp4"])
        self.assertEqual(self.read("a.mp4"), FIXTURE.media["a.mp4"])

    def test_the_current_folder_by_default_and_a_new_folder_on_request(self):
        result = self.run_resolve(FIXTURE.page("b"), cwd=self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("b.mp4"), FIXTURE.media["b.mp4"])
        deep = os.path.join(self.out, "new", "deeper")
        self.assertEqual(self.run_resolve("--output-dir", deep, FIXTURE.page("b")).returncode, 0)
        self.assertEqual(os.listdir(deep), ["b.mp4"])

    def test_an_existing_file_is_skipped_unless_forced(self):
        with open(os.path.join(self.out, "b.mp4"), "wb") as f:
            f.write(b"mine")
        result = self.run_resolve("--output-dir", self.out, FIXTURE.page("b"))
        self.assertEqual(result.returncode, 0)
        path = local_path(os.path.join(self.out, "b.mp4"))
        self.assertEqual(result.stderr, lines("%s: %s: %s" % (FIXTURE.page("b"), path, ALREADY_THERE)))
        self.assertEqual(self.read("b.mp4"), b"mine")
        result = self.run_resolve("--json", "--output-dir", self.out, FIXTURE.page("b"))
        obj = self.json_lines(result)[0]
        self.assertEqual((obj["file"], obj["bytes"], obj["connections"]), (path, 4, 0), "nothing fetched")

        result = self.run_resolve("--force", "--output-dir", self.out, FIXTURE.page("b"))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read("b.mp4"), FIXTURE.media["b.mp4"])

    def test_exit_statuses_follow_pages_and_downloads(self):
        rows = [
            ("all there", [FIXTURE.page("a")], 0),
            ("a page without a link", [FIXTURE.page("a"), FIXTURE.page("nolink")], 1),
            ("a file the server does not have", [FIXTURE.page("missing"), FIXTURE.page("nolink")], 2),
        ]
        for name, urls, status in rows:
            with self.subTest(name):
                out = tempfile.mkdtemp(dir=self.out)
                result = self.run_resolve("--output-dir", out, *urls)
                self.assertEqual(result.returncode, status, result.stderr)
        result = self.run_resolve("--output-dir", self.out, FIXTURE.page("missing"))
        path = local_path(os.path.join(self.out, "here.mp4"))
        self.assertEqual(result.stderr, lines("%s: %s: 服务器返回了 HTTP 404 未找到。" % (FIXTURE.page("missing"), path)))
        self.assertNotIn("here.mp4", self.files(), "no final name for what never came")

    def test_the_second_page_of_a_name_gets_a_number(self):
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                out = tempfile.mkdtemp(dir=self.out)
                result = self.run_resolve("--jobs", jobs, "--output-dir", out, FIXTURE.page("a"), FIXTURE.page("same"),
                                          FIXTURE.page("a"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(out)), ["a (2).mp4", "a (3).mp4", "a.mp4"])
                with open(os.path.join(out, "a (2).mp4"), "rb") as f:
                    self.assertEqual(f.read(), FIXTURE.media["same/a.mp4"], "numbers follow the input order")

    def test_json_fields(self):
        result = self.run_resolve("--json", "--output-dir", self.out, FIXTURE.page("a"), FIXTURE.page("nolink"),
                                  FIXTURE.page("missing"))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"")
        a, nolink, miss = self.json_lines(result)
        self.assertEqual(a, {"url": FIXTURE.page("a"), "media_url": FIXTURE.link("2024/a"), "error": None,
                             "file": local_path(os.path.join(self.out, "a.mp4")), "bytes": len(FIXTURE.media["a.mp4"]),
                             "resumed": False, "download_error": None, "connections": 1})
        self.assertEqual(nolink, {"url": FIXTURE.page("nolink"), "media_url": None, "error": None, "file": None,
                                  "bytes": 0, "resumed": False, "download_error": None, "connections": 0})
        self.assertEqual((miss["file"], miss["bytes"], miss["resumed"]), (None, 0, False))
        self.assertEqual(miss["download_error"]["kind"], "http")
        self.assertEqual(miss["download_error"]["code"], 404)


SAME = None  # a row's Windows name when it is the Linux one


def longest(room):
    """A 300-byte reference's name: at most 200 bytes, and fewer where a whole path is
    limited (room: what the folder leaves for a name), so that NAME.part.validator fits."""
    most = 200 if room is None else min(200, room - len(".part.validator"))
    return "n" * (most - len(".mp4")) + ".mp4"


# A page's reference (bytes: code page 936 where not ASCII), the file it gives on Linux
# and under Windows rules, as the disk shows the name (UTF-8). Every file must land inside
# the output folder, whatever the link asks the server for.
NAME_ROWS = [
    (b"../../../etc/evil", "evil.mp4", SAME),
    (b"/etc/passwd", "passwd.mp4", SAME),
    (b"a\\..\\..\\win", "win.mp4", SAME),
    (b"C:\\abs\\y", "y.mp4", SAME),
    (b"\\\\server\\share\\z", "z.mp4", SAME),
    (b"\\\\?\\C:\\long\\w", "w.mp4", SAME),
    (b"..", "track.mp4", SAME),
    (b".hidden", "hidden.mp4", SAME),
    (b"x%00y", "x%00y.mp4", SAME),
    (b"dots. . ", "dots. . .mp4", SAME),  # ".mp4" follows: no name ends in a dot or a space
    (b"n" * 300, longest, SAME),
    # Converted from code page 936 on Linux; on Windows the ANSI calls take the bytes, and
    # Wine keeps the name in UTF-8 on its drive Z:.
    ("中文".encode("gbk"), "中文.mp4", SAME),
    # What only Windows refuses: device names in every folder, whatever follows a dot or
    # blanks, and the characters <>:"|?*, of which a drive's colon ("C:rel" is relative to
    # drive C:'s folder).
    (b"CON", "CON.mp4", "_CON.mp4"),
    (b"nul.txt", "nul.txt.mp4", "_nul.txt.mp4"),
    (b"nul.tar.gz", "nul.tar.gz.mp4", "_nul.tar.gz.mp4"),
    (b"COM1", "COM1.mp4", "_COM1.mp4"),
    (b"lpt9 . ", "lpt9 . .mp4", "_lpt9 . .mp4"),
    (b"C:rel", "C:rel.mp4", "C_rel.mp4"),
    (b'a<b>c:d"e|f?g*h', 'a<b>c:d"e|f?g*h.mp4', "a_b_c_d_e_f_g_h.mp4"),
]


class Names(Case):
    def test_hostile_references_land_inside_the_folder_under_plain_names(self):
        pages = tempfile.mkdtemp(prefix="pages-", dir=FIXTURE.root)
        for i, (reference, _, _) in enumerate(NAME_ROWS):
            with open(os.path.join(pages, "p%d.html" % i), "wb") as f:
                f.write(b'player.setup({file: "' + reference + b'", x: 1});\n')
        # Whatever the link names, and however each platform's HTTP layer sends it (libcurl
        # removes "../" steps, WinINet sends them), the server answers.
        server = TestServer([CONFIG.server, "--dir", pages, "--echo-missing"], WAIT_SECONDS)
        try:
            inner = os.path.join(self.out, "inner")
            urls = ["http://127.0.0.1:%d/p%d.html" % (server.port, i) for i in range(len(NAME_ROWS))]
            result = subprocess.run(
                command(["--download", "--progress", "none", "--code-page", "936", "--jobs", "4",
                         "--media-host", "127.0.0.1:%d" % server.port, "--output-dir", local_path(inner), *urls]),
                capture_output=True, env=child_env(), timeout=WAIT_SECONDS * 2)
        finally:
            server.stop()
        self.assertEqual(result.returncode, 0, result.stderr)
        # The ANSI calls take MAX_PATH - 1 characters: the folder, a separator and the name.
        room = 260 - 2 - len(local_path(inner)) if windows() else None
        want = sorted(name(room) if callable(name) else name
                      for name in ((on_windows or on_linux) if windows() else on_linux
                                   for _, on_linux, on_windows in NAME_ROWS))
        self.assertEqual(sorted(os.listdir(inner)), want)
        self.assertEqual(self.files(), ["inner"], "nothing beside the folder")


class Jobs(Case):
    def test_several_downloads_at_once_end_whole_and_in_input_order(self):
        pages = ["j1", "j2", "nolink", "j3", "j4", "j5"]
        result = self.run_resolve("--json", "--jobs", "4", "--output-dir", self.out, *map(FIXTURE.page, pages))
        self.assertEqual(result.returncode, 1, result.stderr)
        objects = self.json_lines(result)
        self.assertEqual([obj["url"] for obj in objects], [FIXTURE.page(page) for page in pages])
        self.assertEqual(self.files(), ["j1.mp4", "j2.mp4", "j3.mp4", "j4.mp4", "j5.mp4"])
        for name in self.files():
            self.assertEqual(self.read(name), FIXTURE.media[name], name)
        # j3's first answer is cut: it is continued while the others go on.
        self.assertEqual([obj["resumed"] for obj in objects], [False, False, False, True, False, False])


class Resume(Case):
    def test_a_cut_transfer_continues_where_it_stopped(self):
        first = self.run_resolve("--json", "--retries", "0", "--output-dir", self.out, FIXTURE.page("cut"))
        if windows():
            # WinINet ends a cut body as if it were whole, without an error: the download
            # asks for the rest at once, a step that no retry counts. A part kept for
            # the next run: tests/win32/ConsoleDriverTest.cpp, after Ctrl+C.
            second = first
        else:
            self.assertEqual(first.returncode, 2)
            (obj,) = self.json_lines(first)
            self.assertEqual((obj["file"], obj["bytes"], obj["resumed"]), (None, 150_000, False))
            self.assertEqual((obj["download_error"]["kind"], obj["download_error"]["code"]), ("internet", 12030))
            self.assertEqual(self.files(), ["cut.mp4.part", "cut.mp4.part.validator"])
            second = self.run_resolve("--json", "--output-dir", self.out, FIXTURE.page("cut"))
        self.assertEqual(second.returncode, 0, second.stdout)
        (obj,) = self.json_lines(second)
        self.assertEqual((obj["bytes"], obj["resumed"], obj["download_error"]), (300_000, True, None))
        self.assertEqual(self.files(), ["cut.mp4"])
        self.assertEqual(self.read("cut.mp4"), FIXTURE.media["cut.mp4"])
        self.assertEqual(FIXTURE.requests("/djmusic/cut.mp4", 2), [(200, 150_000), (206, 150_000)])

    def test_a_cut_is_retried_in_the_same_run(self):
        result = self.run_resolve("--json", "--output-dir", self.out, FIXTURE.page("cut2"))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.json_lines(result)[0]["resumed"], True)
        self.assertEqual(self.read("cut2.mp4"), FIXTURE.media["cut2.mp4"])

    def test_busy_servers_are_retried_up_to_the_limit(self):
        result = self.run_resolve("--json", "--retries", "1", "--output-dir", self.out, FIXTURE.page("busy"))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(self.json_lines(result)[0]["download_error"]["code"], 503)
        self.assertEqual(self.run_resolve("--output-dir", self.out, FIXTURE.page("busy2")).returncode, 0)
        self.assertEqual(self.read("busy2.mp4"), FIXTURE.media["busy2.mp4"])


class Options(Case):
    USAGE_ERRORS = [
        ["--output-dir", "x"],  # without --download, as every download option
        ["--force"],
        ["--retries", "1"],
        ["--limit-rate", "1K"],
        ["--stall-timeout", "5"],
        ["--progress", "bar"],
        ["--download", "--retries", "-1"],
        ["--download", "--retries", "x"],
        ["--download", "--stall-timeout", "0"],
        ["--download", "--stall-timeout", "3601"],
        ["--download", "--stall-timeout", "x"],
        ["--download", "--limit-rate", "0"],
        ["--download", "--limit-rate", "5G"],
        ["--download", "--limit-rate", "K"],
        ["--download", "--limit-rate", "-5K"],
        ["--download", "--progress", "fancy"],
        ["--download", "--output-dir"],
    ]

    def test_usage_errors_exit_64_before_any_page(self):
        for args in self.USAGE_ERRORS:
            with self.subTest(args=args):
                result = subprocess.run(command([FIXTURE.page("a"), *args]), capture_output=True,
                                        env=child_env(), cwd=self.out, timeout=WAIT_SECONDS)
                self.assertEqual(result.returncode, 64)
                self.assertEqual(result.stdout, b"")
                self.assertNotEqual(result.stderr, b"")
        self.assertEqual(self.files(), [])

    def test_rates_with_suffixes_are_taken(self):
        for rate in ("100000", "512K", "1.5M", "2m", "300k"):
            with self.subTest(rate=rate):
                out = tempfile.mkdtemp(dir=self.out)
                result = self.run_resolve("--limit-rate", rate, "--output-dir", out, FIXTURE.page("b"))
                self.assertEqual(result.returncode, 0, result.stderr)


class Requests(Case):
    """A page behind a login and a media file that checks the cookie, the Referer and a
    header of its own."""

    def test_cookies_the_page_as_referer_and_a_header_fetch_what_a_login_guards(self):
        page_url = FIXTURE.page("guarded") + "?run=guarded"  # the log tells this run's requests by it
        # A browser sends the page on without its user information or fragment.
        typed = page_url.replace("http://", "http://reader:pw@") + "#player"
        result = self.run_resolve("--json", "--cookies", local_path(FIXTURE.cookies), "--header", FIXTURE.KEY,
                                  "--output-dir", self.out, typed)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("guarded.mp4"), FIXTURE.media["guarded.mp4"])
        page, = FIXTURE.headers_of("/pages/guarded.html?run=guarded")
        media = FIXTURE.headers_of("/djmusic/guarded.mp4", lambda headers: headers.get("referer") == page_url)[-1]
        self.assertNotIn("referer", page)
        # A range counts the file's own bytes: the media request takes them as they are.
        self.assertEqual(media.get("accept-encoding"), "identity")
        self.assertIn("gzip", page.get("accept-encoding", ""))

    def test_without_the_cookie_the_page_fails_with_its_status(self):
        result = self.run_resolve("--json", "--output-dir", self.out, FIXTURE.page("guarded"))
        self.assertEqual(result.returncode, 2)
        error = json.loads(result.stdout)["error"]
        self.assertEqual((error["kind"], error["code"]), ("http", 403))
        self.assertEqual(error["message"], "服务器返回了 HTTP 403 禁止访问。")
        self.assertEqual(self.files(), [])

    def test_a_referer_given_replaces_the_page_and_the_media_server_refuses_it(self):
        result = self.run_resolve("--json", "--cookies", local_path(FIXTURE.cookies), "--header", FIXTURE.KEY,
                                  "--referer", "http://elsewhere.test/", "--output-dir", self.out,
                                  FIXTURE.page("guarded"))
        self.assertEqual(result.returncode, 2)
        obj = json.loads(result.stdout)
        self.assertIsNone(obj["error"])
        self.assertEqual((obj["download_error"]["kind"], obj["download_error"]["code"]), ("http", 403))
        self.assertNotIn("guarded.mp4", self.files())


class Progress(Case):
    def test_lines_for_logs_and_nothing_on_stdout_but_the_link(self):
        result = self.run_resolve("--limit-rate", "300K", "--output-dir", self.out, FIXTURE.page("shown"),
                                  progress="lines")
        self.assertEqual((result.returncode, result.stdout), (0, lines(FIXTURE.link("shown"))))
        text = result.stderr.decode()
        self.assertNotIn("\x1b", text)
        progress = text.splitlines()
        self.assertTrue(progress and all(line.startswith("shown.mp4  ") for line in progress), text)
        self.assertTrue(progress[-1].endswith("done"), text)
        self.assertGreaterEqual(len(progress), 2, "one line about every second while it runs")

    def test_auto_draws_nothing_when_stderr_is_no_terminal(self):
        result = self.run_resolve("--output-dir", self.out, FIXTURE.page("a"), progress=None)
        self.assertEqual((result.returncode, result.stderr), (0, b""))

    def run_in_terminal(self, args, columns, interrupt_at_part=None, narrow=False):
        """Runs with stderr on a pseudo-terminal of the given width, sending SIGINT once
        the part file interrupt_at_part holds 100 kB, or with narrow making the terminal
        40 columns wide once bars are drawn; returns (status, stdout, terminal bytes, bytes
        drawn before the narrowing). What the program has done, not a time, decides, as a
        loaded machine may start it late."""
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        drawn_before_narrowing = None
        proc = subprocess.Popen([CONFIG.resolve, "--download", "--media-host", "127.0.0.1:%d" % FIXTURE.port, *args],
                                stdout=subprocess.PIPE, stderr=slave, env=child_env(TERM="xterm"))
        os.close(slave)
        screen = b""
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if interrupt_at_part is not None and os.path.exists(interrupt_at_part) \
                    and os.path.getsize(interrupt_at_part) >= 100_000 and b"\x1b[?25l" in screen:
                proc.send_signal(signal.SIGINT)
                interrupt_at_part = None
            if narrow and b"\x1b[K" in screen:
                fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
                drawn_before_narrowing = len(screen)
                narrow = False
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                screen += chunk
            elif proc.poll() is not None:
                break
        os.close(master)
        stdout = proc.stdout.read()
        proc.stdout.close()
        return proc.wait(WAIT_SECONDS), stdout, screen, drawn_before_narrowing

    def test_bars_on_a_terminal_fit_its_width_and_give_the_cursor_back(self):
        linux_only(self, "a pseudo-terminal; the Windows console: tests/win32/ConsoleDriverTest.cpp")
        for columns in (100, 30):
            with self.subTest(columns=columns):
                out = tempfile.mkdtemp(dir=self.out)
                status, stdout, screen, _ = self.run_in_terminal(
                    ["--limit-rate", "400K", "--output-dir", out, FIXTURE.page("shown"), FIXTURE.page("b")], columns)
                self.assertEqual((status, stdout), (0, lines(FIXTURE.link("shown"), FIXTURE.link("b"))))
                text = screen.decode("utf-8")
                self.assertIn("\x1b[?25l", text)
                self.assertTrue(text.endswith("\x1b[?25h"), repr(text[-40:]))
                self.assertIn("shown.mp4", text)
                self.assertIn("total", text, "a total line when several files come")
                # Every row as drawn: escape sequences out, split where the cursor starts a row.
                plain = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
                for row in re.split(r"[\r\n]", plain):
                    self.assertLess(len(row), columns, repr(row))

    def test_a_narrowed_terminal_gets_rows_of_its_new_width(self):
        linux_only(self, "a pseudo-terminal; the Windows console: tests/win32/ConsoleDriverTest.cpp")
        status, _, screen, before = self.run_in_terminal(
            ["--limit-rate", "300K", "--output-dir", self.out, FIXTURE.page("shown")], 120, narrow=True)
        self.assertEqual(status, 0)
        self.assertIsNotNone(before)
        # Frames drawn after the next frame began: the first may still be under way.
        later = screen[before:].decode("utf-8", errors="replace")
        later = later[later.find("\x1b[K") + 3:]
        plain = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", later)
        rows = [row for row in re.split(r"[\r\n]", plain) if row]
        self.assertTrue(rows, "drawing went on after the resize")
        for row in rows:
            self.assertLess(len(row), 40, repr(row))

    def test_lines_report_a_file_already_there(self):
        with open(os.path.join(self.out, "b.mp4"), "wb") as f:
            f.write(b"mine")
        result = self.run_resolve("--output-dir", self.out, FIXTURE.page("b"), progress="lines")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"b.mp4  4 B  already there\n", result.stderr)

    def test_ctrl_c_under_bars_gives_the_cursor_back(self):
        linux_only(self, "a pseudo-terminal; the Windows console: tests/win32/ConsoleDriverTest.cpp")
        status, _, screen, _ = self.run_in_terminal(
            ["--limit-rate", "200K", "--output-dir", self.out, FIXTURE.page("shown")], 80,
            interrupt_at_part=os.path.join(self.out, "shown.mp4.part"))
        self.assertEqual(status, 130)
        text = screen.decode("utf-8")
        self.assertIn("\x1b[?25l", text, "bars were drawn")
        self.assertTrue(text.endswith("\x1b[?25h"), repr(text[-60:]))
        self.assertEqual(self.files(), ["shown.mp4.part", "shown.mp4.part.validator"])

    def test_ctrl_c_at_80_columns_leaves_no_bar_on_the_screen(self):
        """Ctrl+C pressed in a real terminal (tmux): the terminal echoes "^C" where the
        cursor stands, at the end of the last bar row; the bars must still be erased
        whole."""
        linux_only(self, "tmux; the Windows console: tests/win32/ConsoleDriverTest.cpp")
        with tempfile.TemporaryDirectory(dir=self.out) as work:
            tmux = ["tmux", "-L", "quarn-test-%d" % os.getpid(), "-f", os.path.join(work, "tmux.conf")]
            with open(tmux[-1], "w") as f:
                f.write("set -g remain-on-exit on\nset -g status off\n")
            status_file = os.path.join(work, "status")
            argv = [CONFIG.resolve, "--download", "--progress", "bar", "--jobs", "2", "--limit-rate", "200K",
                    "--media-host", "127.0.0.1:%d" % FIXTURE.port, "--output-dir", work,
                    FIXTURE.page("long"), FIXTURE.page("slow")]
            # bash keeps the status (tmux does not always learn it); its trap, unlike an
            # ignored signal, is not handed on to the program.
            wrapper = 'trap : INT; "$@"; echo $? >"%s.new" && mv "%s.new" "%s"' % ((status_file,) * 3)
            subprocess.run([*tmux, "new-session", "-d", "-x", "80", "-y", "24", "-s", "t", "bash", "-c", wrapper,
                            "bash", *argv], check=True, env=child_env(), timeout=WAIT_SECONDS)
            try:
                def screen():
                    return subprocess.run([*tmux, "capture-pane", "-p", "-t", "t"], check=True, capture_output=True,
                                          timeout=WAIT_SECONDS).stdout.decode()

                deadline = time.monotonic() + WAIT_SECONDS
                # Both bars drawn, with the time left: the rows as wide as they get.
                while time.monotonic() < deadline and len(re.findall(r"%.*/s +\d+:\d\d", screen())) < 2:
                    time.sleep(0.1)
                drawn = screen()
                subprocess.run([*tmux, "send-keys", "-t", "t", "C-c"], check=True, timeout=WAIT_SECONDS)
                while time.monotonic() < deadline and not os.path.exists(status_file):
                    time.sleep(0.1)
                shown = screen()
                with open(status_file) as f:
                    status = f.read().strip()
            finally:
                subprocess.run([*tmux, "kill-server"], capture_output=True, timeout=WAIT_SECONDS)
        self.assertIn("a-track", drawn)
        self.assertEqual(status, "130", shown)
        self.assertNotIn("%", shown, "a bar row stayed on the screen")
        self.assertNotIn("[#", shown)


class Interrupt(Case):
    def test_ctrl_c_and_sigterm_stop_keep_the_part_and_exit_130(self):
        linux_only(self, "POSIX signals; the console's control events: tests/win32/ConsoleDriverTest.cpp")
        # Twice: the second ends the program at once, and it still writes what it has.
        for sigs, name in (((signal.SIGINT,), "slow"), ((signal.SIGTERM,), "slow2"),
                           ((signal.SIGINT, signal.SIGINT), "slow3")):
            with self.subTest(signals=sigs):
                out = tempfile.mkdtemp(dir=self.out)
                argv = [CONFIG.resolve, "--download", "--json", "--progress", "none", "--limit-rate", "200K",
                        "--media-host", "127.0.0.1:%d" % FIXTURE.port, "--output-dir", out, FIXTURE.page(name)]
                proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env())
                part = os.path.join(out, name + ".mp4.part")
                deadline = time.monotonic() + WAIT_SECONDS
                while time.monotonic() < deadline and (not os.path.exists(part) or os.path.getsize(part) < 100_000):
                    time.sleep(0.05)
                for sig in sigs:
                    proc.send_signal(sig)
                    time.sleep(0.01)  # not merged into one pending signal
                stdout, stderr = proc.communicate(timeout=WAIT_SECONDS)
                self.assertEqual(proc.returncode, 130, stderr)
                (obj,) = [json.loads(line) for line in stdout.decode().splitlines()]
                self.assertEqual(obj["download_error"]["kind"], "interrupted")
                self.assertEqual(sorted(os.listdir(out)), [name + ".mp4.part", name + ".mp4.part.validator"])
                kept = os.path.getsize(part)
                self.assertEqual(obj["bytes"], kept)
                self.assertLess(kept, len(FIXTURE.media[name + ".mp4"]))

                again = self.run_resolve("--json", "--output-dir", out, FIXTURE.page(name))
                self.assertEqual(again.returncode, 0)
                self.assertTrue(json.loads(again.stdout)["resumed"])
                with open(os.path.join(out, name + ".mp4"), "rb") as f:
                    self.assertEqual(f.read(), FIXTURE.media[name + ".mp4"])


def main():
    global CONFIG, PROGRAM
    CONFIG, PROGRAM, argv = quarn_program.parse_arguments("--server")
    CONFIG.server = os.path.abspath(CONFIG.server)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
