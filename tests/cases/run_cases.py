#!/usr/bin/env python3
"""Runs the shared reader and resolver cases (resolve_cases.json) through one build's
quarn-resolve, against quarn-test-server on 127.0.0.1 and real files, and compares
every outcome with the table.

usage: run_cases.py --resolve EXE --server SERVER --platform linux|windows
                    [--emulator CMD] [--cases FILE] [--keep]

--emulator runs EXE (a '|'-separated command: CMake's CROSSCOMPILING_EMULATOR; for the
Windows build scripts/win32-wine.sh and its prefix's architecture, given --exact). The
rows run in groups that share a run of the program: the same code page, proxy, options,
environment and trust. Each group runs twice, each run with servers of its own: once in
plain output, which must match byte for byte, and once with --json --jobs 4. The
network's real parts (tinyproxy, openssl s_server, certificates) are network_parts.py's.
Exits 1 when any row disagrees."""
import argparse
import difflib
import gzip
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
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import network_parts  # noqa: E402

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


def filled(value, fill):
    """An outcome or option with its placeholders filled in, strings at any depth."""
    if isinstance(value, str):
        return fill(value)
    if isinstance(value, list):
        return [filled(item, fill) for item in value]
    if isinstance(value, dict):
        return {key: filled(item, fill) for key, item in value.items()}
    return value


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

    def group(self):
        """What the row shares a run of the program with."""
        data = self.data
        return (data.get("code_page", TABLE_CODE_PAGE), data.get("proxy", ""), data.get("proxy_via", "env"),
                tuple(data.get("options", [])), tuple(sorted(data.get("env", {}).items())), "tls" in data)

    def urls(self, fill):
        """[(url, outcome)] for this row: one per way of reading it."""
        data = self.data
        if "url" in data:
            return [(fill(data["url"]), filled(self.outcome(None), fill))]
        via = data.get("via", ["http", "file"])
        found = []
        for way in via:
            url = "{http}/%s.html" % self.id if way == "http" else "file://{dir}/%s.html" % self.id
            found.append((fill(url), filled(self.outcome(way), fill)))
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
            for name, part in how.get("demand", {}).items():
                options += ["--demand", f"{path}={name}:{fill(part)}"]
            if "echo" in how:
                options += ["--echo", f"{path}={how['echo']}"]
            raw_bytes = to_bytes(how["raw"]) if "raw" in how else None
            if how.get("gzip"):  # the page compressed, whatever the request asked for
                body = gzip.compress(to_bytes(row.data["page"]), mtime=0)
                raw_bytes = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)) + body
            if raw_bytes is not None:
                raw = os.path.join(raw_dir, path.strip("/"))
                with open(raw, "wb") as f:
                    f.write(raw_bytes)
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


def run_program(args, work, env, trust_dir=None, no_network=False):
    """(status, stdout, stderr) of one run; output goes through files, never pipes that
    a background process of Wine's could hold open."""
    command = network_parts.apart(PLATFORM.program.command(args), trust_dir, no_network)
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


class Parts:
    """The real parts one run of a group talks to besides the test server, always stopped."""

    def __init__(self, proxy, tls_kinds, www, work, server_port):
        self.stoppable = []
        self.proxy_url, self.proxy_port, self.tls_ports = None, None, {}
        if proxy == "server":  # the test server itself, answering as a proxy would
            self.proxy_port, self.proxy_url = server_port, f"http://127.0.0.1:{server_port}"
        try:
            self._start(proxy, tls_kinds, www, work)
        except BaseException:
            self.stop()
            raise

    def _start(self, proxy, tls_kinds, www, work):
        if proxy.startswith("tinyproxy"):
            part = network_parts.TinyProxy(work, proxy, basic_auth=proxy != "tinyproxy")
            self.stoppable.append(part)
            credentials = f"{network_parts.PROXY_USER}:{network_parts.PROXY_PASSWORD}@" if proxy == "tinyproxy-auth" else ""
            self.proxy_port, self.proxy_url = part.port, f"http://{credentials}127.0.0.1:{part.port}"
        elif proxy == "silent":
            part = network_parts.SilentProxy()
            self.stoppable.append(part)
            self.proxy_port, self.proxy_url = part.port, f"http://127.0.0.1:{part.port}"
        elif proxy == "closed":
            self.proxy_port = closed_port()
            self.proxy_url = f"http://127.0.0.1:{self.proxy_port}"
        elif proxy == "unresolvable":
            self.proxy_port, self.proxy_url = 3128, "http://proxy.invalid:3128"
        for kind in tls_kinds:
            part = network_parts.TlsServer(CERTIFICATES.get(work), kind, www)
            self.stoppable.append(part)
            self.tls_ports[kind] = part.port

    def stop(self):
        for part in reversed(self.stoppable):
            part.stop()


class LazyCertificates:
    """The certificates, made once for the run when a row first needs them."""

    def __init__(self):
        self.made = None

    def get(self, work):
        if self.made is None:
            self.made = network_parts.Certificates(work)
        return self.made


CERTIFICATES = LazyCertificates()


def run_group(rows, work, checker):
    code_page, proxy, proxy_via, options, env_items, trusts = rows[0].group()
    PLATFORM.code_page = code_page
    www = os.path.join(work, "www", str(code_page))
    os.makedirs(www, exist_ok=True)
    write_files(rows, www)
    closed = closed_port()
    tls_kinds = sorted({row.data["tls"] for row in rows if "tls" in row.data})
    for mode in ("plain", "json"):
        holder = {}

        def fill(text, row=None):
            text = text.replace("{dir}", PLATFORM.url_dir(www)).replace("{closed}", str(closed))
            while "{file:" in text:
                start = text.index("{file:")
                end = text.index("}", start)
                text = text[:start] + PLATFORM.local_path(www, text[start + 6:end]) + text[end + 1:]
            if "parts" in holder:
                parts = holder["parts"]
                text = text.replace("{proxy}", parts.proxy_url or "").replace("{proxy_port}", str(parts.proxy_port))
                for kind, port in parts.tls_ports.items():
                    text = text.replace("{https:%s}" % kind, f"https://127.0.0.1:{port}")
            return text.replace("{http}", f"http://127.0.0.1:{holder['port']}") if "{http}" in text else text

        server = TestServer([ARGS.server, "--dir", www, *serve_options(rows, work, fill)], 30)
        holder["port"] = server.port
        try:
            holder["parts"] = Parts(proxy, tls_kinds, www, work, server.port)
            cases = [(row, url, outcome) for row in rows for url, outcome in row.urls(fill)]
            args = ["--media-host", MEDIA_HOST, "--code-page", str(code_page), *[fill(o) for o in options]]
            env = quarn_program.child_env(**dict(env_items))
            if proxy and proxy_via == "option":
                args += ["--proxy", holder["parts"].proxy_url]
            elif proxy:
                # Every server is on loopback: the environment's exemptions go with the proxy.
                env = {k: v for k, v in env.items() if not k.lower().endswith("_proxy")}
                env["http_proxy"] = env["https_proxy"] = holder["parts"].proxy_url
            if mode == "json":
                args += ["--json", "--jobs", "4"]
            status, out, err = run_program([*args, *[to_bytes(url) for _, url, _ in cases]], work, env,
                                           CERTIFICATES.get(work).trust_dir if trusts else None,
                                           proxy == "unresolvable")
        finally:
            if "parts" in holder:
                holder["parts"].stop()
            server.stop()
        (check_plain if mode == "plain" else check_json)(cases, status, out, err, checker, www)
        what = ", ".join(filter(None, [f"code page {code_page}", proxy and f"proxy {proxy} by {proxy_via}",
                                       " ".join(options), " ".join(k for k, _ in env_items), trusts and "test trust"]))
        print(f"{PLATFORM.name}: {mode}: {len(cases)} pages of {len(rows)} rows, {what}")


def main():
    global ARGS, PLATFORM, TABLE_CODE_PAGE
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
    code_page = TABLE_CODE_PAGE = table["code_page"]
    PLATFORM = Platform(ARGS.platform, None, code_page)

    rows = [Row(data, PLATFORM) for data in table["rows"]]
    for row in rows:
        if row.skip:
            print(f"{PLATFORM.name}: not run: {row.id} ({row.name}): {row.why}")
    checker = Checker()
    work = tempfile.mkdtemp(prefix="quarn-cases-")
    try:
        to_run = [row for row in rows if not row.skip]
        if any(row.data.get("proxy") == "unresolvable" or "tls" in row.data for row in to_run):
            network_parts.check_apart()
        for group in dict.fromkeys(row.group() for row in to_run):
            run_group([row for row in to_run if row.group() == group], work, checker)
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
