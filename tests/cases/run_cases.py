#!/usr/bin/env python3
"""Runs the shared reader and resolver cases (resolve_cases.json) through one build's
quarn-resolve, against quarn-test-server on 127.0.0.1 and real files, and compares
every outcome with the table.

usage: run_cases.py --resolve EXE --server SERVER --platform linux|windows
                    [--emulator CMD] [--cases FILE] [--keep]

--emulator runs EXE (a '|'-separated command: CMake's CROSSCOMPILING_EMULATOR; for the
Windows build scripts/win32-wine.sh and its prefix's architecture, given --exact). Each code page's rows run
twice, each run with a server of its own: once in plain output, which must match byte
for byte, and once with --json --jobs 4. Exits 1 when any row disagrees."""
import argparse
import difflib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import quarn_program  # noqa: E402  how the command-line tests run the program
from test_server import TestServer  # noqa: E402  the command-line tests' server helper

MEDIA_HOST = "media.cases.test"
WAIT_SECONDS = 120  # bound on one run of the program under test
NOT_FOUND = "没有找到音乐URL"


def to_bytes(value):
    """A table string or list of parts as bytes (one character per byte)."""
    if isinstance(value, str):
        return value.encode("latin-1")
    out = b""
    for part in value:
        out += part[0] * to_bytes(part[1]) if isinstance(part, list) else to_bytes(part)
    return out


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Platform:
    """How one build names local files and which outcomes it reports."""

    def __init__(self, name, root, code_page):
        self.name, self.root, self.code_page = name, root, code_page
        self.program = quarn_program.Program(ARGS.resolve, name, ARGS.emulator)

    def url_dir(self, folder):
        return self.program.url_dir(folder)

    def local_path(self, folder, name):
        return self.program.local_path(folder + "/" + name)

    def disk_names(self, name):
        """The names a file must have on disk so that this build finds `name` (bytes)."""
        names = {name}
        if self.name == "windows":  # Wine keeps a code page 936 name in UTF-8 on disk
            names.add(name.decode(f"cp{self.code_page}").encode("utf-8"))
        return names


class Row:
    def __init__(self, data, platform):
        self.data = data
        self.id = data["id"]
        self.name = data["name"]
        self.why = data.get("why", "")
        self.skip = data.get(platform.name) == "skip"

    def urls(self, fill):
        """[(url, outcome)] for this row: one per way of reading it."""
        data = self.data
        if "url" in data:
            return [(fill(data["url"]), self.outcome(None))]
        via = data.get("via", ["http", "file"])
        found = []
        for way in via:
            url = "{http}/%s.html" % self.id if way == "http" else "file://{dir}/%s.html" % self.id
            found.append((fill(url), self.outcome(way)))
        return found

    def outcome(self, way):
        data = self.data
        for key in (PLATFORM.name, f"expect_{way}", "expect"):
            if key in data:
                return data[key]
        raise ValueError(f"row {self.id}: no outcome")


def serve_options(rows, work, fill):
    """The server's command line for the rows: the pages' folder and every scripted path."""
    options = []
    raw_dir = os.path.join(work, "raw")
    os.makedirs(raw_dir, exist_ok=True)
    for row in rows:
        scripted = dict(row.data.get("serve_at", {}))
        if "serve" in row.data:
            scripted[f"/{row.id}.html"] = row.data["serve"]
        for path, how in scripted.items():
            if "status" in how:
                options += ["--status", f"{path}={how['status']}"]
            if how.get("chunked"):
                options += ["--chunked", path]
            if how.get("cut"):
                options += ["--cut", path]
            if "redirect" in how:
                options += ["--redirect", f"{path}={fill(how['redirect'])}"]
            if "cookie" in how:
                options += ["--cookie", f"{path}={how['cookie']}"]
            if "raw" in how:
                raw = os.path.join(raw_dir, path.strip("/"))
                with open(raw, "wb") as f:
                    f.write(to_bytes(how["raw"]))
                options += ["--raw", f"{path}={raw}"]
    return options


def write_files(rows, www):
    for row in rows:
        files = {f"{row.id}.html".encode(): to_bytes(row.data["page"])} if "page" in row.data else {}
        files.update({name.encode("latin-1"): to_bytes(body) for name, body in row.data.get("files", {}).items()})
        for name, body in files.items():
            for disk_name in PLATFORM.disk_names(name):
                path = os.path.join(os.fsencode(www), disk_name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(body)


def run_program(args, work):
    """(status, stdout, stderr) of one run; output goes through files, never pipes that
    a background process of Wine's could hold open."""
    command = PLATFORM.program.command(args)
    env = quarn_program.child_env()
    out_path, err_path = os.path.join(work, "stdout"), os.path.join(work, "stderr")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                timeout=WAIT_SECONDS).returncode
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        return status, out.read(), err.read()


def link_of(reference):
    return b"http://" + MEDIA_HOST.encode() + b"/djmusic/" + to_bytes(reference) + b".mp4"


def json_text(data):
    """What the JSON output holds for bytes: UTF-8 as it is, else read in the code page."""
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode(f"cp{PLATFORM.code_page}", "replace")


class Checker:
    def __init__(self):
        self.failures = []

    def check(self, row, url, what, got, want):
        if got != want:
            self.failures.append(f"{row.id} ({row.name}) {url!r}: {what}: got {got!r}, want {want!r}")

    def message(self, row, url, text, outcome, www):
        """An error's message: as the table gives it, or at least one line of text."""
        if "message" in outcome:
            want = outcome["message"]
            start = want.find("{path:")
            if start >= 0:
                end = want.index("}", start)
                want = want[:start] + PLATFORM.local_path(www, want[start + 6:end]) + want[end + 1:]
            self.check(row, url, "message", text, want)
        elif not text or "\n" in text or "\r" in text:
            self.failures.append(f"{row.id} {url!r}: message {text!r} is not one line of text")


def check_plain(cases, status, out, err, checker, www):
    """Links on stdout in input order; "<url>: <message>" on stderr for the rest."""
    want_out = b"".join(link_of(o["link"]) + b"\n" for _, _, o in cases if isinstance(o, dict) and "link" in o)
    if out != want_out:
        diff = difflib.unified_diff([repr(line) for line in want_out.split(b"\n")],
                                    [repr(line) for line in out.split(b"\n")], "want", "got", lineterm="", n=1)
        checker.failures.append("plain output (the links in input order) differs:\n  " + "\n  ".join(diff))
    lines = err.split(b"\n")
    if lines[-1] != b"":
        checker.failures.append(f"plain errors do not end in a line end: {err!r}")
    lines = lines[:-1]
    others = [(row, url, o) for row, url, o in cases if not (isinstance(o, dict) and "link" in o)]
    if len(lines) != len(others):
        diff = difflib.unified_diff([url for _, url, _ in others], [repr(line) for line in lines], "pages without a link",
                                    "got", lineterm="", n=1)
        checker.failures.append(f"plain errors: {len(lines)} lines for {len(others)} pages:\n  " + "\n  ".join(diff))
        return
    for (row, url, outcome), line in zip(others, lines):
        prefix = url.encode("latin-1") + b": "
        if not line.startswith(prefix):
            checker.failures.append(f"{row.id}: error line {line!r} does not name {url!r}")
            continue
        text = line[len(prefix):]
        if outcome == "none":
            checker.check(row, url, "no-link line", text, NOT_FOUND.encode(f"cp{PLATFORM.code_page}"))
        else:
            checker.message(row, url, text.decode(f"cp{PLATFORM.code_page}", "replace"), outcome, www)
    want_status = 2 if any(isinstance(o, dict) and "error" in o for _, _, o in cases) else (
        1 if any(o == "none" for _, _, o in cases) else 0)
    if status != want_status:
        checker.failures.append(f"plain exit status {status}, want {want_status}")


def check_json(cases, status, out, err, checker, www):
    objects = [json.loads(line) for line in out.decode("utf-8").splitlines()]
    if err:
        checker.failures.append(f"--json wrote to stderr: {err!r}")
    if len(objects) != len(cases):
        checker.failures.append(f"--json: {len(objects)} lines for {len(cases)} pages: {out!r}")
        return
    for (row, url, outcome), obj in zip(cases, objects):
        checker.check(row, url, "json url", obj.get("url"), json_text(url.encode("latin-1")))
        if outcome == "none" or "link" in outcome:
            want = json_text(link_of(outcome["link"])) if outcome != "none" else None
            if "json_reference" in row.data:  # the rule for bytes the code page does not decode
                want = "http://%s/djmusic/%s.mp4" % (MEDIA_HOST, row.data["json_reference"])
            checker.check(row, url, "json media_url", obj.get("media_url"), want)
            checker.check(row, url, "json error", obj.get("error"), None)
            continue
        error = obj.get("error") or {}
        checker.check(row, url, "json media_url", obj.get("media_url"), None)
        checker.check(row, url, "json error kind", error.get("kind"), outcome["error"])
        checker.check(row, url, "json error code", error.get("code"), outcome["code"])
        if "os_error" in outcome:
            checker.check(row, url, "json os_error", error.get("os_error"), outcome["os_error"])
        checker.message(row, url, error.get("message", ""), outcome, www)
    if status not in (0, 1, 2):
        checker.failures.append(f"--json exit status {status}")


def run_group(rows, code_page, work, checker):
    PLATFORM.code_page = code_page
    www = os.path.join(work, "www", str(code_page))
    os.makedirs(www, exist_ok=True)
    write_files(rows, www)
    closed = closed_port()
    for mode in ("plain", "json"):
        port_holder = {}

        def fill(text):
            text = text.replace("{dir}", PLATFORM.url_dir(www)).replace("{closed}", str(closed))
            return text.replace("{http}", f"http://127.0.0.1:{port_holder['port']}") if "{http}" in text else text

        server = TestServer([ARGS.server, "--dir", www, *serve_options(rows, work, fill)], 30)
        port_holder["port"] = server.port
        try:
            cases = [(row, url, outcome) for row in rows for url, outcome in row.urls(fill)]
            args = ["--media-host", MEDIA_HOST, "--code-page", str(code_page)]
            if mode == "json":
                args += ["--json", "--jobs", "4"]
            status, out, err = run_program([*args, *[url for _, url, _ in cases]], work)
        finally:
            server.stop()
        (check_plain if mode == "plain" else check_json)(cases, status, out, err, checker, www)
        print(f"{PLATFORM.name}: {mode}: {len(cases)} pages of {len(rows)} rows, code page {code_page}")


def main():
    global ARGS, PLATFORM
    parser = argparse.ArgumentParser()
    parser.add_argument("--resolve", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--platform", required=True, choices=["linux", "windows"])
    parser.add_argument("--emulator", default="")
    parser.add_argument("--cases", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "resolve_cases.json"))
    parser.add_argument("--keep", action="store_true", help="keep the pages' folder")
    ARGS = parser.parse_args()
    with open(ARGS.cases, encoding="utf-8") as f:
        table = json.load(f)
    code_page = table["code_page"]
    PLATFORM = Platform(ARGS.platform, None, code_page)

    rows = [Row(data, PLATFORM) for data in table["rows"]]
    for row in rows:
        if row.skip:
            print(f"{PLATFORM.name}: not run: {row.id} ({row.name}): {row.why}")
    checker = Checker()
    work = tempfile.mkdtemp(prefix="quarn-cases-")
    try:
        to_run = [row for row in rows if not row.skip]
        for group_code_page in dict.fromkeys(row.data.get("code_page", code_page) for row in to_run):
            run_group([row for row in to_run if row.data.get("code_page", code_page) == group_code_page],
                      group_code_page, work, checker)
    finally:
        if ARGS.keep:
            print("pages kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in checker.failures:
        print("FAIL:", failure)
    skipped = sum(row.skip for row in rows)
    print(f"{len(checker.failures)} disagreements" if checker.failures else
          f"{len(rows) - skipped} rows agree on {PLATFORM.name}" + (f", {skipped} not run there" if skipped else ""))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
