#!/usr/bin/env python3
"""Drives the built quarn-resolve against the loopback test server and real files.

Usage: quarn_resolve_test.py --resolve EXE --server EXE --media-host HOST --version V
                             [--platform windows --emulator CMD] [unittest args]

With --platform windows the program is quarn-resolve.exe, run through --emulator (a
'|'-separated command: scripts/win32-wine.sh and its prefix's architecture); it writes
its messages in the ANSI code page of Wine's Chinese locale, 936, and names local files
by drive Z:. The cases of the reader and resolver are in tests/cases; what is tested
here is the command line's own contract: options, input, output and exit status.
"""
import fcntl
import json
import os
import pty
import re
import resource
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import unicodedata
import unittest

import quarn_program
from test_server import TestServer

CONFIG = None  # the paths and build settings from the command line
PROGRAM = None  # quarn-resolve, as quarn_program runs it
FIXTURE = None  # the server and the page files, shared by every test

NOT_FOUND = "没有找到音乐URL"
OUT_OF_MEMORY = "内存不足。"
WAIT_SECONDS = 30  # bound on every wait for the process under test


def windows():
    return PROGRAM.windows


def local_path(path):
    """How the program under test writes the local path of a file."""
    return PROGRAM.local_path(path)


def file_not_found(path):
    return f"没有找到 {local_path(path)}。"


def linux_only(test, why):
    if windows():
        test.skipTest(f"Linux only: {why}")


def child_env(locale=None):
    """The environment of the program; locale replaces the locale variables (None values
    unset)."""
    # The code page follows the locale unless a case names one.
    env = quarn_program.child_env(LC_ALL="C.UTF-8")
    for name, value in (locale or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def command(args):
    return PROGRAM.command(args)


def run(args, stdin=b"", limit_address_space=None, locale=None):
    preexec = None
    if limit_address_space is not None:
        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit_address_space, limit_address_space))
    return subprocess.run(command(args), input=stdin, capture_output=True, env=child_env(locale),
                          timeout=WAIT_SECONDS * 4, preexec_fn=preexec)


def b(text):
    """Text as the program writes it: in UTF-8 (C.UTF-8) on Linux, code page 936 under Wine."""
    return text if isinstance(text, bytes) else text.encode("gbk" if windows() else "utf-8")


def lines(*items):
    return b"".join(b(item) + b"\n" for item in items)


class Fixture:
    """The page files, served by quarn-test-server and read as file URLs."""

    PAGES = {
        "link.html": b'<html>\r\n<script>\r\nplayer.setup({file: "track/2024/ab12cd", image: "x.jpg"});\r\n</script>\r\n',
        "link2.html": b'so.addVariable("x");\nvar p = {file: "second/ef34", k: 1};\n',
        "nolink.html": b"<html><body>no player here</body></html>\n",
        "gbk.html": '<p>曲目</p>\nplayer.setup({file: "中文/曲目", x: 1});\n'.encode("gbk"),
        # "file:" right after a lead byte of code page 936 is no character start there.
        "lead.html": b'\xb0file: "ab", x\n',
        # The URL names the trailing space; trimming it would name a missing file.
        "trail ": b'{file: "kept/space", x}\n',
    }

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quarn-resolve-test-")
        self.www = os.path.join(self.root, "www")
        os.mkdir(self.www)
        for name, body in self.PAGES.items():
            with open(os.path.join(self.www, name), "wb") as f:
                f.write(body)
        # The same page under a GBK name and under a UTF-8 name.
        self.www_bytes = os.fsencode(self.www)
        for raw_name in (b"\xd6\xd0.html", "中.html".encode("utf-8")):
            with open(self.www_bytes + b"/" + raw_name, "wb") as f:
                f.write(self.PAGES["link.html"])

        try:
            self.server = TestServer([CONFIG.server, "--dir", self.www, "--delay", "/slow.html=300", "--page",
                                      "/slow.html=" + os.path.join(self.www, "link2.html")], WAIT_SECONDS)
        except RuntimeError:
            shutil.rmtree(self.root, ignore_errors=True)
            raise
        self.port = self.server.port

    def close(self):
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def http(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def path(self, name):
        return os.path.join(self.www, name)

    def file(self, name):
        return "file://" + PROGRAM.url_dir(self.path(name))


def setUpModule():
    global FIXTURE
    FIXTURE = Fixture()


def tearDownModule():
    FIXTURE.close()


def link(reference, host=None):
    return b"http://" + b(host or CONFIG.media_host) + b"/djmusic/" + b(reference) + b".mp4"


LINK = lambda: link("track/2024/ab12cd")  # noqa: E731  the link of link.html
LINK2 = lambda: link("second/ef34")  # noqa: E731


class TableCase(unittest.TestCase):
    def check_rows(self, rows):
        for row in rows:
            name, args, stdin, want_out, want_err, want_status = row
            with self.subTest(name):
                result = run(args(), stdin())
                self.assertEqual(result.stdout, want_out(), "stdout")
                self.assertEqual(result.stderr, want_err(), "stderr")
                self.assertEqual(result.returncode, want_status, "exit status")


F = lambda: FIXTURE  # noqa: E731  rows are built lazily, once the fixture runs
NONE = lambda: b""  # noqa: E731


class Plain(TableCase):
    def test_outputs_and_exit_status(self):
        f = F
        self.check_rows([
            ("link over http", lambda: [f().http("link.html")], NONE, lambda: lines(LINK()), NONE, 0),
            ("link from a file", lambda: [f().file("link.html")], NONE, lambda: lines(LINK()), NONE, 0),
            ("no link", lambda: [f().http("nolink.html")], NONE, NONE,
             lambda: lines(f"{f().http('nolink.html')}: {NOT_FOUND}"), 1),
            ("missing file", lambda: [f().file("missing.html")], NONE, NONE,
             lambda: lines(f"{f().file('missing.html')}: {file_not_found(f().path('missing.html'))}"), 2),
            ("links in input order, messages for the rest",
             lambda: [f().http("link.html"), f().http("nolink.html"), f().file("link2.html"), f().file("missing.html")],
             NONE, lambda: lines(LINK(), LINK2()),
             lambda: lines(f"{f().http('nolink.html')}: {NOT_FOUND}",
                           f"{f().file('missing.html')}: {file_not_found(f().path('missing.html'))}"), 2),
            ("no link and links: 1", lambda: [f().http("link.html"), f().http("nolink.html")], NONE,
             lambda: lines(LINK()), lambda: lines(f"{f().http('nolink.html')}: {NOT_FOUND}"), 1),
            ("media host override", lambda: ["--media-host", "cdn.quarn.test", f().http("link.html")], NONE,
             lambda: lines(link("track/2024/ab12cd", "cdn.quarn.test")), NONE, 0),
            *([] if windows() else [  # a Windows file name cannot end in a space
                ("URL taken byte for byte", lambda: [f().file("trail ")], NONE, lambda: lines(link("kept/space")), NONE, 0)]),
            # Texts and links in the code page in force, bytes untouched.
            ("code page 936 link", lambda: ["--code-page", "936", f().http("gbk.html")], NONE,
             lambda: lines(link("中文/曲目".encode("gbk"))), NONE, 0),
            ("code page 936 no link", lambda: ["--code-page", "936", f().http("nolink.html")], NONE, NONE,
             lambda: lines(b(f().http("nolink.html")) + b": " + NOT_FOUND.encode("gbk")), 1),
            ("code page 936 missing file", lambda: ["--code-page", "936", f().file("missing.html")], NONE, NONE,
             lambda: lines(b(f().file("missing.html")) + b": " + file_not_found(f().path("missing.html")).encode("gbk")),
             2),
            ("code page 936 sees a lead byte before the marker", lambda: ["--code-page", "936", f().http("lead.html")],
             NONE, NONE, lambda: lines(f"{f().http('lead.html')}: {NOT_FOUND}".encode("gbk")), 1),
            ("code page 65001 sees the marker", lambda: ["--code-page", "65001", f().http("lead.html")], NONE,
             lambda: lines(link("ab")), NONE, 0),
        ])

    def test_internet_failures(self):
        with socket.socket() as s:  # a loopback port that nobody listens on
            s.bind(("127.0.0.1", 0))
            refused = f"http://127.0.0.1:{s.getsockname()[1]}/page.html"
        for url in ["", "127.0.0.1/page.html", refused]:
            with self.subTest(url=url):
                result = run([url, FIXTURE.http("link.html")])
                self.assertEqual(result.stdout, lines(LINK()))
                self.assertEqual(result.returncode, 2)
                prefix = b(url) + b": "
                self.assertTrue(result.stderr.startswith(prefix) and result.stderr.endswith(b"\n"), result.stderr)
                message = result.stderr[len(prefix):-1].decode("gbk" if windows() else "utf-8")
                self.assertTrue(message and "\n" not in message, message)

    def test_out_of_memory_fails_that_page_only(self):
        linux_only(self, "the address space is limited with setrlimit")
        limit = 48 << 20
        if run([FIXTURE.file("link.html")], limit_address_space=limit).returncode != 0:
            self.skipTest("this build does not run in a 48 MiB address space")
        huge = FIXTURE.path("huge.txt")  # one line larger than the address space allows
        with open(huge, "wb") as f:
            f.write(b"a" * (40 << 20))
        try:
            urls = [FIXTURE.file("link.html"), FIXTURE.file("huge.txt"), FIXTURE.file("nolink.html")]
            result = run(urls, limit_address_space=limit)
            self.assertEqual(result.stdout, lines(LINK()))
            self.assertEqual(result.stderr, lines(f"{urls[1]}: {OUT_OF_MEMORY}", f"{urls[2]}: {NOT_FOUND}"))
            self.assertEqual(result.returncode, 2)
            result = run(["--json", urls[1]], limit_address_space=limit)
            self.assertEqual(json.loads(result.stdout)["error"], {"kind": "memory", "code": 0, "message": OUT_OF_MEMORY})
        finally:
            os.remove(huge)


class Input(TableCase):
    def test_standard_input(self):
        f = F
        self.check_rows([
            ("URLs from stdin: CR LF, blank lines, last line without LF", lambda: [],
             lambda: lines(f().http("link.html") + "\r", "\r", "", " \t", f().http("nolink.html")) + b(f().file("link2.html")),
             lambda: lines(LINK(), LINK2()), lambda: lines(f"{f().http('nolink.html')}: {NOT_FOUND}"), 1),
            ("a dash reads stdin in its place", lambda: [f().http("link.html"), "-", f().file("link.html")],
             lambda: lines(f().http("link2.html") + "\r", f().http("nolink.html")),
             lambda: lines(LINK(), LINK2(), LINK()), lambda: lines(f"{f().http('nolink.html')}: {NOT_FOUND}"), 1),
            *([] if windows() else [  # a Windows file name cannot end in a space
                ("only the CR goes: a trailing space stays", lambda: ["-"], lambda: lines(f().file("trail ") + "\r"),
                 lambda: lines(link("kept/space")), NONE, 0)]),
            ("a line is not trimmed in front", lambda: [], lambda: lines(" " + f().file("link.html")), NONE, None, 2),
            ("empty stdin", lambda: [], NONE, NONE, NONE, 0),
            ("arguments leave stdin alone", lambda: [f().http("link.html")], lambda: lines(f().http("nolink.html")),
             lambda: lines(LINK()), NONE, 0),
        ])

    def check_rows(self, rows):
        # A None stderr means: some message, whatever its text.
        for name, args, stdin, want_out, want_err, want_status in rows:
            with self.subTest(name):
                result = run(args(), stdin())
                self.assertEqual(result.stdout, want_out(), "stdout")
                if want_err is None:
                    self.assertNotEqual(result.stderr, b"", "stderr")
                else:
                    self.assertEqual(result.stderr, want_err(), "stderr")
                self.assertEqual(result.returncode, want_status, "exit status")

    def test_results_stream_while_input_is_open(self):
        linux_only(self, "win32-wine.sh hands the output on when the program has ended")
        proc = subprocess.Popen(command([]), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=child_env())
        try:
            proc.stdin.write(lines(FIXTURE.http("link.html")))
            proc.stdin.flush()
            ready, _, _ = select.select([proc.stdout], [], [], WAIT_SECONDS)
            self.assertTrue(ready, "no result while standard input stays open")
            self.assertEqual(proc.stdout.readline(), lines(LINK()))
            proc.stdin.write(lines(FIXTURE.http("link2.html")))
            proc.stdin.close()
            self.assertEqual(proc.stdout.read(), lines(LINK2()))
            self.assertEqual(proc.wait(WAIT_SECONDS), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()


class Options(unittest.TestCase):
    USAGE_ERRORS = [
        ["--bogus"],
        ["-x", "http://127.0.0.1:9/"],
        ["--jobs", "0"],
        ["--jobs", "-1"],
        ["--jobs", "two"],
        ["--jobs", "1.5"],
        ["--jobs"],
        ["--code-page", "abc"],
        ["--code-page", "0"],
        ["--code-page", "-936"],
        ["--media-host"],
    ]

    def test_usage_errors_exit_64_before_any_page(self):
        for args in self.USAGE_ERRORS:
            with self.subTest(args=args):
                result = run([FIXTURE.http("link.html"), *args])
                self.assertEqual(result.returncode, 64)
                self.assertEqual(result.stdout, b"")
                self.assertNotEqual(result.stderr, b"")

    def test_help(self):
        for args in (["--help"], ["-h"], ["--jobs", "0", "--help"], ["--bogus", "-h"]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 0)
                text = result.stdout.decode("gbk" if windows() else "utf-8")
                self.assertIn("用法：quarn-resolve", text)
                for option in ("--media-host", "--code-page", "--json", "--jobs", "--version", "URL"):
                    self.assertIn(option, text)

    def test_version(self):
        result = run(["--version"])
        self.assertEqual((result.returncode, result.stdout), (0, lines(f"quarn-resolve {CONFIG.version}")))

    def test_dash_dash_ends_options(self):
        result = run(["--", "--not-an-option"])
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stderr.startswith(b"--not-an-option: "), result.stderr)


class Json(unittest.TestCase):
    def run_json(self, args, want_status):
        result = run(["--json", *args])
        self.assertEqual(result.returncode, want_status)
        self.assertEqual(result.stderr, b"")
        objects = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        for obj in objects:
            self.assertEqual(list(obj), ["url", "media_url", "error"])
        return objects

    def test_shape(self):
        f = FIXTURE
        objects = self.run_json([f.http("link.html"), f.http("nolink.html"), f.file("missing.html"),
                                 "127.0.0.1/page.html"], 2)
        self.assertEqual(objects[:3], [
            {"url": f.http("link.html"), "media_url": LINK().decode(), "error": None},
            {"url": f.http("nolink.html"), "media_url": None, "error": None},
            {"url": f.file("missing.html"), "media_url": None,
             "error": {"kind": "file", "code": 2, "os_error": 2, "message": file_not_found(f.path("missing.html"))}},
        ])
        self.assertEqual(len(objects), 4)
        internet = objects[3]
        self.assertEqual((internet["url"], internet["media_url"]), ("127.0.0.1/page.html", None))
        self.assertEqual(list(internet["error"]), ["kind", "code", "message"])
        self.assertEqual(internet["error"]["kind"], "internet")
        self.assertEqual(internet["error"]["code"], 12006)
        self.assertTrue(internet["error"]["message"])

    def test_exit_status_follows_the_pages(self):
        f = FIXTURE
        for urls, want_status in (([f.http("link.html")], 0), ([f.http("link.html"), f.http("nolink.html")], 1)):
            with self.subTest(urls=urls):
                self.assertEqual(len(self.run_json(urls, want_status)), len(urls))

    def test_code_page_bytes_become_utf8(self):
        linux_only(self, "Wine hands a program its arguments in the ANSI code page, whatever bytes they were")
        f = FIXTURE
        gbk_named = f.www_bytes + b"/\xd6\xd0.html"
        utf8_named = f.www_bytes + "/中.html".encode("utf-8")
        same_url = "file://" + f.www + "/中.html"
        rows = [
            ("GBK page", [f.http("gbk.html")], [
                {"url": f.http("gbk.html"), "media_url": link("中文/曲目").decode(), "error": None}]),
            ("GBK message", [f.file("missing.html")], [
                {"url": f.file("missing.html"), "media_url": None,
                 "error": {"kind": "file", "code": 2, "os_error": 2, "message": file_not_found(f.path("missing.html"))}}]),
            # A URL that is not UTF-8 is read as GBK; one that is stays as it is.
            ("GBK URL", [b"file://" + gbk_named], [{"url": same_url, "media_url": LINK().decode(), "error": None}]),
            ("UTF-8 URL", [b"file://" + utf8_named], [{"url": same_url, "media_url": LINK().decode(), "error": None}]),
        ]
        for name, args, want in rows:
            with self.subTest(name):
                status = 2 if want[0]["error"] else 0
                self.assertEqual(self.run_json(["--code-page", "936", *args], status), want)


class GateServer:
    """Answers nothing until `width` requests are open at once, then answers them last
    first; later requests at once. Shows that pages really are fetched side by side."""

    def __init__(self, width, bodies):
        self.width, self.bodies = width, bodies
        self.reached = threading.Event()
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def serve(self):
        held = []
        self.sock.settimeout(WAIT_SECONDS)
        try:
            while True:
                conn, _ = self.sock.accept()
                conn.settimeout(WAIT_SECONDS)
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                path = request.split(b" ")[1].decode() if request.count(b" ") >= 2 else "/"
                held.append((conn, path))
                if len(held) >= self.width:
                    self.reached.set()
                if self.reached.is_set():
                    for conn, path in reversed(held):
                        self.answer(conn, path)
                    held = []
        except OSError:  # the accept timed out or the socket closed: the test is over
            for conn, path in held:
                self.answer(conn, path)

    def answer(self, conn, path):
        body = self.bodies.get(path, b"")
        with conn:
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
            except OSError:
                pass

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)  # wakes the accept
        except OSError:
            pass
        self.thread.join(WAIT_SECONDS * 2)
        self.sock.close()


class Jobs(unittest.TestCase):
    def test_parallel_pages_keep_input_order(self):
        bodies = {f"/p{i}": f'{{file: "gate/{i}", x}}\n'.encode() for i in range(6)}
        bodies["/p2"] = b"no marker\n"
        gate = GateServer(4, bodies)
        try:
            urls = [gate.url(f"/p{i}") for i in range(6)]
            result = run(["--jobs", "4", *urls])
        finally:
            gate.close()
        self.assertTrue(gate.reached.is_set(), "four pages were never open at once")
        self.assertEqual(result.stdout, lines(*(link(f"gate/{i}") for i in (0, 1, 3, 4, 5))))
        self.assertEqual(result.stderr, lines(f"{urls[2]}: {NOT_FOUND}"))
        self.assertEqual(result.returncode, 1)

    def test_order_with_slow_first_page(self):
        f = FIXTURE
        urls = [f.http("slow.html"), f.http("link.html"), f.http("nolink.html"), f.file("link.html"),
                f.http("slow.html"), f.file("missing.html")]
        for jobs in ("1", "4", "100"):
            with self.subTest(jobs=jobs):
                result = run(["--jobs", jobs, "--json", *urls])
                self.assertEqual([json.loads(line)["url"] for line in result.stdout.splitlines()], urls)
                self.assertEqual(result.returncode, 2)
                result = run(["--jobs", jobs], stdin=lines(*urls))
                self.assertEqual(result.stdout, lines(LINK2(), LINK(), LINK(), LINK2()))
                self.assertEqual(result.stderr, lines(f"{urls[2]}: {NOT_FOUND}",
                                                      f"{urls[5]}: {file_not_found(f.path('missing.html'))}"))


def columns(line):
    """Columns a line takes on a terminal (East Asian wide characters take two)."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in line)


def run_on_terminal(args, width, stdin=None, typed=b""):
    """Runs the program with its standard output (or, with stdin="terminal", its standard
    input) on a pseudo-terminal width columns wide; typed goes to the terminal."""
    master, slave = pty.openpty()
    try:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, width, 0, 0))
        on_terminal = {"stdin": slave} if stdin == "terminal" else {"stdout": slave, "stdin": subprocess.DEVNULL}
        pipes = {"stdout": subprocess.PIPE} if stdin == "terminal" else {}
        process = subprocess.Popen(command(args), stderr=subprocess.PIPE, env=child_env(), **on_terminal, **pipes)
        os.close(slave)
        slave = None
        if typed:
            os.write(master, typed)
        output = b""
        if stdin != "terminal":
            while True:  # until the program closes its end
                ready, _, _ = select.select([master], [], [], WAIT_SECONDS)
                if not ready:
                    break
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: the last writer is gone
                    break
                if not chunk:
                    break
                output += chunk
        stdout, stderr = process.communicate(timeout=WAIT_SECONDS)
        return process.returncode, (stdout or output.replace(b"\r\n", b"\n")), stderr
    finally:
        if slave is not None:
            os.close(slave)
        os.close(master)


class Language(unittest.TestCase):
    """One language a run: English when the locale asks for it, Chinese otherwise, for
    usage errors, run-time errors and --help alike."""

    ENGLISH = {"usage": ("quarn-resolve: unknown option --dowload; did you mean --download?\n"
                         "Run 'quarn-resolve --help' for the usage.\n"),
               "not_found": "no media URL found",
               "missing": lambda path: f"{path} was not found.",
               "refused": "A connection with the server could not be established.",
               "help": "Usage: quarn-resolve [options] [URL ...]\n"}
    CHINESE = {"usage": "quarn-resolve: 未知的选项 --dowload；是不是要用 --download？\n运行“quarn-resolve --help”查看用法。\n",
               "not_found": NOT_FOUND,
               "missing": lambda path: f"没有找到 {path}。",
               "refused": "无法连接到服务器。",
               "help": "用法：quarn-resolve [选项] [URL ...]\n"}

    def locales(self):
        """(what the case is, locale variables, the language they ask for)."""
        if windows():
            # Wine takes its UI language from the Unix locale of the Windows test prefix.
            return [("Wine in Chinese", {}, self.CHINESE),
                    ("Wine in English", {"QUARN_WINE_LOCALE": "en_US.UTF-8"}, self.ENGLISH)]
        unset = {"LC_ALL": None, "LC_MESSAGES": None, "LANG": None, "LANGUAGE": None, "LC_CTYPE": "C.UTF-8"}
        return [(name, {**unset, **variables}, language) for name, variables, language in [
            ("LANG English", {"LANG": "en_US.UTF-8"}, self.ENGLISH),
            ("LC_MESSAGES before LANG", {"LC_MESSAGES": "en_GB.UTF-8", "LANG": "zh_CN.UTF-8"}, self.ENGLISH),
            ("LANGUAGE before the locale", {"LANGUAGE": "fr:en", "LANG": "zh_CN.UTF-8"}, self.ENGLISH),
            ("LC_ALL before all", {"LC_ALL": "zh_CN.UTF-8", "LC_MESSAGES": "en_US.UTF-8"}, self.CHINESE),
            ("Chinese first in LANGUAGE", {"LANGUAGE": "fr:zh:en", "LANG": "en_US.UTF-8"}, self.CHINESE),
            ("the C locale asks for none", {"LC_ALL": "C.UTF-8", "LANGUAGE": "en"}, self.CHINESE),
            ("POSIX asks for none", {"LANG": "POSIX", "LANGUAGE": "en"}, self.CHINESE),
            ("nothing set", {}, self.CHINESE),
        ]]

    def check(self, result, status, stdout, stderr):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (status, stdout, stderr))

    def test_usage_error_run_time_error_and_help(self):
        f = FIXTURE
        missing = f.file("missing.html")
        for name, locale, texts in self.locales():
            with self.subTest(name):
                self.check(run(["--dowload", f.http("link.html")], locale=locale), 64, b"", b(texts["usage"]))
                result = run([f.http("nolink.html"), missing], locale=locale)
                self.check(result, 2, b"", lines(f"{f.http('nolink.html')}: {texts['not_found']}",
                                                 f"{missing}: {texts['missing'](local_path(f.path('missing.html')))}"))
                if not windows():  # Windows' own texts for WinINet's errors are the system's
                    self.check(run(["http://127.0.0.1:1/"], locale=locale), 2, b"",
                               lines(f"http://127.0.0.1:1/: {texts['refused']}"))
                help_text = run(["--help"], locale=locale).stdout
                self.assertTrue(help_text.startswith(b(texts["help"])), help_text[:80])
                help_text = help_text.decode("gbk" if windows() else "utf-8")
                chinese = re.search("[\u4e00-\u9fff]", help_text)
                self.assertEqual(chinese is not None, texts is self.CHINESE)
                self.assertLess(max(columns(line) for line in help_text.splitlines()), 80)


class Usage(unittest.TestCase):
    """What the command line says about a mistake, and the help's layout."""

    HINT = "运行“quarn-resolve --help”查看用法。"

    def test_mistakes(self):
        f = FIXTURE
        page = f.http("link.html")
        cases = [
            (["--dowload", page], "未知的选项 --dowload；是不是要用 --download？"),
            (["--josn", page], "未知的选项 --josn；是不是要用 --json？"),
            (["--down", page], "未知的选项 --down；是不是要用 --download？"),
            (["--colour", page], "未知的选项 --colour。"),
            (["-x", page], "未知的选项 -x。"),
            ([page, "--jobs"], "选项 --jobs 需要一个值（N）。"),
            (["--jobs", "--json", page], "选项 --jobs 需要一个值（N）。"),
            (["--json=yes", page], "选项 --json 不带值。"),
            (["--jobs", "many", page], "--jobs 的值必须是不小于 1 的整数，而不是“many”。"),
            (["--retries=-1", "--download", page], "--retries 的值必须是 0 到 1000000 之间的整数，而不是“-1”。"),
            (["--download", "--progress", "bars", page],
             "--progress 的值必须是 auto、bar、lines、none 之一，而不是“bars”。"),
            (["--download", "--progress", "3", page], "--progress 的值必须是 auto、bar、lines、none 之一，而不是“3”。"),
            (["--download", "--progress=BAR", page], "--progress 的值必须是 auto、bar、lines、none 之一，而不是“BAR”。"),
            (["--download", "--limit-rate", "fast", page], "--limit-rate 的值必须是速率，例如 200K 或 1.5M，而不是“fast”。"),
            (["--force", page], "--force 只能与 --download 一起使用。"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (64, b"", lines(f"quarn-resolve: {message}", self.HINT)))

    def test_english_lists_the_progress_modes(self):
        locale = ({"QUARN_WINE_LOCALE": "en_US.UTF-8"} if windows()
                  else {"LC_ALL": None, "LANGUAGE": None, "LANG": "en_US.UTF-8"})
        result = run(["--download", "--progress", "3", FIXTURE.http("link.html")], locale=locale)
        self.assertEqual(result.stderr.splitlines()[0],
                         b'quarn-resolve: --progress must be one of auto, bar, lines, none, not "3"')

    def check_layout(self, text, width):
        for line in text.splitlines():
            self.assertLess(columns(line), width, line)
        self.assertNotIn("Needs:", text)

    @staticmethod
    def ascii_words(text):
        return re.findall(r"[A-Za-z0-9][A-Za-z0-9.*|_+/<>=-]*", text)

    def test_help_fits_without_breaking_words(self):
        decode = (lambda data: data.decode("gbk")) if windows() else (lambda data: data.decode("utf-8"))
        piped = decode(run(["--help"]).stdout)
        self.check_layout(piped, 80)
        self.assertIn("；需要 --download", piped)
        if windows():
            return  # Wine's console is a window of its own, no pseudo-terminal
        for width in (40, 80, 132, 200):
            with self.subTest(width=width):
                status, out, _ = run_on_terminal(["--help"], width)
                text = out.decode("utf-8")
                self.assertEqual(status, 0)
                self.check_layout(text, width)
                # The same words in the same order whatever the width: none was cut.
                self.assertEqual(self.ascii_words(text), self.ascii_words(piped))
                self.assertEqual(re.sub(r"\s+", "", text), re.sub(r"\s+", "", piped))
        self.assertGreater(max(columns(line) for line in run_on_terminal(["--help"], 200)[1].decode().splitlines()), 90)

    def test_hint_for_typed_input(self):
        linux_only(self, "a pseudo-terminal for standard input")
        hint = b("从标准输入读取网页URL，每行一个；按 Ctrl+D 结束。\n")
        page = FIXTURE.file("link.html").encode()
        for args in ([], ["-"], [FIXTURE.file("link2.html"), "-"]):
            with self.subTest(args=args):
                status, out, err = run_on_terminal(args, 80, stdin="terminal", typed=page + b"\n\x04")
                self.assertEqual((status, err), (0, hint))
                self.assertTrue(out.endswith(lines(LINK())), out)
        # Nothing to say when the input is not typed, or not read.
        self.assertEqual(run([], stdin=page + b"\n").stderr, b"")
        status, _, err = run_on_terminal([FIXTURE.file("link.html")], 80, stdin="terminal")
        self.assertEqual((status, err), (0, b""))


def main():
    global CONFIG, PROGRAM
    CONFIG, PROGRAM, argv = quarn_program.parse_arguments("--server", "--media-host", "--version")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
