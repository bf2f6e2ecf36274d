#!/usr/bin/env python3
"""quarn-resolve at scale, side by side with Debian's wget2, aria2c and curl, all served
by one Debian nginx on 127.0.0.1 (started here, as the current user, its prefix in
--work) from the same files in the same run:

  files        2,000 media files of 256 KiB: quarn-resolve --download --jobs 8 given the
               2,000 track pages (it reads each page, then fetches its file), the others
               given the 2,000 media links: wget2 --max-threads=8 -i, aria2c -j8 -i,
               xargs -P8 -n1 curl -s -O;
  big-files    200 media files of 5 MiB, the same commands;
  pages        10,000 pages of 50 KiB, the player line near the top: quarn-resolve
               --jobs 8 (links only), wget2 --max-threads=8 -O /dev/null, curl -Z
               --parallel-max 8 (a config file naming each URL and /dev/null);
  connections  the pages again with quarn-resolve --jobs 1 and --jobs 32, beside the
               runs above: the distinct connections in nginx's log;
  small        one small page, start to exit: quarn-resolve against a bare curl -s -o
               /dev/null (no GNU time between the harness and the command);
  big-page     one 20 MiB page whose player line is near the top: the bytes the client read
               (recvfrom under strace) and the bytes nginx sent
               for it ($bytes_sent, head included);
  disk         256 MiB over one connection into a folder on disk, durable:
               quarn-resolve --download (flushes the part before it gets its name)
               against "curl -s -o F URL && sync F" (coreutils' sync FILE is fsync(F)),
               both timed to their exit, served from the disk.

Pages and media files are in a tmpfs (/dev/shm) but for the disk case, whose page and
file are in --work. The tools take turns in every run, --runs runs, medians. For each:
items a second, CPU a item (user + system, os.wait4), peak RSS (GNU time's %M, see
measure.py), connections and requests from nginx's log, and system calls a item from
one more run under strace -f -c (not timed). Missing tools are installed with apt-get
(nginx-light, wget2, aria2, curl, strace, time). Loopback only; every run has a time
limit; nginx is stopped and the tmpfs emptied on exit, Ctrl+C included.
"""

import argparse
import datetime
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from corpus import KIB, MIB, PageSet, media_url  # noqa: E402
from measure import bare, bytes_received, syscalls, timed  # noqa: E402
from nginx_site import Nginx  # noqa: E402
from run_e2e import machine_line  # noqa: E402  (corpus put bench/e2e on the path)

FULL = {"files": 2000, "big_files": 200, "pages": 10000, "small_reps": 51, "disk_mib": 256, "runs": 3}
QUICK = {"files": 200, "big_files": 20, "pages": 1000, "small_reps": 11, "disk_mib": 64, "runs": 1}
JOBS = 8
TRACED_PROCESSES = 200
PACKAGES = (("nginx", "nginx-light"), ("wget2", "wget2"), ("aria2c", "aria2"), ("curl", "curl"),
            ("strace", "strace"), ("time", "time"))


def find_tool(name):
    # nginx lives in /usr/sbin, which a user's PATH may lack.
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin")


def ensure_tools(no_install):
    missing = [package for name, package in PACKAGES if not find_tool(name)]
    if missing and not no_install:
        sudo = [] if os.geteuid() == 0 else ["sudo", "-n"]
        print("installing with apt-get: %s" % " ".join(missing), file=sys.stderr, flush=True)
        # Another apt-get may hold the lock for a while.
        subprocess.run([*sudo, "apt-get", "-o", "DPkg::Lock::Timeout=900", "install", "-y", "-q",
                        "--no-install-recommends", *missing], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    tools = {name: find_tool(name) for name, _ in PACKAGES}
    needed = [name for name in ("nginx", "curl", "time") if not tools[name]]
    if needed:
        sys.exit("run_scale.py: needs %s (apt-get install nginx-light curl time)" % ", ".join(needed))
    return tools


def version(argv):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
        return ((done.stdout or done.stderr).strip().splitlines() or ["?"])[0]
    except (OSError, subprocess.TimeoutExpired):
        return "?"


def write_list(path, lines):
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    return path


def empty(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


class Tool:
    """One command of a case: how to run it and how to tell that it did the work."""

    def __init__(self, label, argv, check, cwd=None, stdin=None, capture=False, prepare=None, bare_run=False,
                 traced=None):
        self.label, self.argv, self.check, self.cwd, self.stdin = label, argv, check, cwd, stdin
        self.capture, self.prepare, self.bare_run = capture, prepare, bare_run
        # (argv, items) for the strace run when it takes fewer items than the timed runs
        self.traced = traced

    def run(self):
        if self.prepare:
            self.prepare()
        run = bare if self.bare_run else timed
        return run(self.argv, cwd=self.cwd, stdin_path=self.stdin, capture=self.capture)


def files_there(folder, names, size):
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or os.path.getsize(path) != size:
            return False
    return True


def median(values):
    return statistics.median(values) if values else 0.0


class Bench:
    def __init__(self, args, tools, site, memory, work):
        self.args, self.tools, self.site, self.memory, self.work = args, tools, site, memory, work
        self.trace_dir = os.path.join(work, "strace")
        os.makedirs(self.trace_dir, exist_ok=True)

    def measure(self, case, items, tools, runs):
        """Interleaved runs of tools; a row a tool with medians and the strace figure."""
        samples = {t.label: [] for t in tools}
        for n in range(runs):
            for t in tools:
                since = self.site.mark()
                result = t.run()
                requests = self.site.requests(since)
                ok = result.status == 0 and t.check(result, requests)
                samples[t.label].append({
                    "wall_s": result.wall, "cpu_s": result.cpu, "rss_mb": result.rss_mb, "ok": ok,
                    "connections": len({q.connection for q in requests}), "requests": len(requests),
                    "bytes_sent": sum(q.bytes_sent for q in requests)})
                print("  %-12s %-34s run %d: %8.3f s  %7.3f s CPU  %6.1f MB  %5d conn  %s" % (
                    case, t.label, n + 1, result.wall, result.cpu, result.rss_mb, samples[t.label][-1]["connections"],
                    "ok" if ok else "WRONG"), file=sys.stderr, flush=True)
        rows = []
        for t in tools:
            s = samples[t.label]
            wall = median([x["wall_s"] for x in s])
            row = {"tool": t.label, "command": " ".join(os.path.basename(a) if i == 0 else a
                                                        for i, a in enumerate(t.argv[:12])),
                   "items": items, "runs": len(s), "wall_s": wall, "items_per_s": items / wall if wall else 0.0,
                   "cpu_ms_per_item": 1000 * median([x["cpu_s"] for x in s]) / items,
                   "rss_mb": max(x["rss_mb"] for x in s),
                   "connections": int(median([x["connections"] for x in s])),
                   "requests": int(median([x["requests"] for x in s])),
                   "bytes_sent": int(median([x["bytes_sent"] for x in s])),
                   "ok": all(x["ok"] for x in s), "samples": s, "syscalls_per_item": None}
            if not self.args.no_strace and self.tools["strace"]:
                if t.prepare:
                    t.prepare()
                argv, traced_items = t.traced or (t.argv, items)
                calls = syscalls(argv, os.path.join(self.trace_dir, "%s-%s.txt" % (case, "".join(
                    ch if ch.isalnum() else "-" for ch in t.label))), cwd=t.cwd, stdin_path=t.stdin)
                row["syscalls_per_item"] = calls / traced_items if calls is not None else None
                row["syscalls_items"] = traced_items
            rows.append(row)
        return rows

    def resolver(self, *options):
        return [self.args.resolver, *options, "--media-host", self.site.host()]

    def downloads(self, case, pages):
        out = os.path.join(self.memory, "out")
        page_list = write_list(os.path.join(self.memory, case + "-pages.txt"), pages.page_urls(self.site))
        media_list = write_list(os.path.join(self.memory, case + "-media.txt"), pages.media_urls(self.site))
        names = pages.file_names()

        def fresh():
            empty(out)

        def got_files(result, requests):
            return files_there(out, names, pages.media_size)

        t = self.tools
        tools = [Tool("quarn-resolve --jobs 8", self.resolver("--download", "--jobs", str(JOBS), "--progress", "none",
                                                            "--output-dir", out), got_files, stdin=page_list,
                      prepare=fresh)]
        if t["wget2"]:
            tools.append(Tool("wget2 --max-threads=8", [t["wget2"], "-q", "--max-threads=%d" % JOBS, "-i", media_list,
                                                        "-P", out], got_files, prepare=fresh))
        if t["aria2c"]:
            tools.append(Tool("aria2c -j8", [t["aria2c"], "-q", "-j%d" % JOBS, "-i", media_list, "-d", out,
                                             "--allow-overwrite=true", "--auto-file-renaming=false"], got_files,
                              prepare=fresh))
        # A curl process a file: its calls grow with the files, and 2,000 processes under
        # strace took minutes, so they are counted over the first TRACED_PROCESSES.
        traced = media_list if len(names) <= TRACED_PROCESSES else write_list(
            os.path.join(self.memory, case + "-media-traced.txt"), pages.media_urls(self.site)[:TRACED_PROCESSES])
        xargs = ["xargs", "-P%d" % JOBS, "-n1", t["curl"], "-s", "-O"]
        tools.append(Tool("xargs -P8 curl -O", xargs[:1] + ["-a", media_list] + xargs[1:], got_files, cwd=out,
                          prepare=fresh, traced=(xargs[:1] + ["-a", traced] + xargs[1:],
                                                 min(len(names), TRACED_PROCESSES))))
        try:
            return self.measure(case, len(names), tools, self.args.runs)
        finally:
            shutil.rmtree(out, ignore_errors=True)

    def pages(self, pages):
        page_urls = pages.page_urls(self.site)
        page_list = write_list(os.path.join(self.memory, "pages.txt"), page_urls)
        config = os.path.join(self.memory, "pages.curl")
        with open(config, "w") as f:
            for url in page_urls:
                f.write('url = "%s"\noutput = "/dev/null"\n' % url)
        links = "".join(media_url(self.site.host(), ref) + "\n" for ref in pages.refs).encode()
        wanted = set(pages.page_path(ref) for ref in pages.refs)

        def right_links(result, requests):
            return result.stdout == links

        def every_page(result, requests):
            return {q.uri for q in requests if q.status == 200} == wanted

        t = self.tools
        ours = [Tool("quarn-resolve --jobs %d" % jobs, self.resolver("--jobs", str(jobs)), right_links,
                     stdin=page_list, capture=True) for jobs in (JOBS, 1, 32)]
        tools = [ours[0]]
        if t["wget2"]:
            tools.append(Tool("wget2 --max-threads=8", [t["wget2"], "-q", "--max-threads=%d" % JOBS, "-i", page_list,
                                                        "-O", "/dev/null"], every_page))
        tools.append(Tool("curl -Z --parallel-max 8", [t["curl"], "-s", "-Z", "--parallel-max", str(JOBS), "-K", config],
                          every_page))
        tools += ours[1:]
        return self.measure("pages", len(page_urls), tools, self.args.runs)

    def small(self, page):
        url = self.site.url(page.page_path(page.refs[0]))
        link = (media_url(self.site.host(), page.refs[0]) + "\n").encode()
        t = self.tools
        tools = [Tool("quarn-resolve", self.resolver(url), lambda r, q: r.stdout == link, capture=True, bare_run=True),
                 Tool("curl -s -o /dev/null", [t["curl"], "-s", "-o", "/dev/null", url],
                      lambda r, q: len(q) == 1 and q[0].status == 200, bare_run=True)]
        rows = self.measure("small", 1, tools, self.args.small_reps)
        for tool, row in zip(tools, rows):  # the peak RSS, which a bare run does not give
            tool.bare_run = False
            row["rss_mb"] = tool.run().rss_mb
            row["wall_ms"] = 1000 * row["wall_s"]
            row["cpu_ms"] = row["cpu_ms_per_item"]
        return rows

    def big_page(self, page):
        """quarn-resolve on the page, and a client that reads 4 KiB and closes, each from
        the default listener and from the one with a small send buffer."""
        path = page.page_path(page.refs[0])
        link = (media_url(self.site.host(), page.refs[0]) + "\n").encode()
        floor = [sys.executable, os.path.join(HERE, "read_and_close.py")]
        tools = []
        for where, url in (("", self.site.url(path)), (", 16 KiB send buffer", self.site.small_buffer_url(path))):
            tools += [Tool("quarn-resolve" + where, self.resolver(url), lambda r, q: r.stdout == link, capture=True),
                      Tool("4 KiB read, then close" + where, [*floor, url], lambda r, q: len(q) == 1)]
        rows = self.measure("big-page", 1, tools, self.args.runs)
        for n, (row, tool) in enumerate(zip(rows, tools)):
            row["page_bytes"] = page.page_bytes
            row["bytes_sent_max"] = max(x["bytes_sent"] for x in row["samples"])
            row["bytes_read"] = None
            if self.tools["strace"]:
                row["bytes_read"] = bytes_received(tool.argv, os.path.join(self.trace_dir, "big-page-read-%d.txt" % n))
        return rows

    def disk(self, page):
        out = os.path.join(self.work, "disk-out")
        name = page.file_names()[0]
        target = os.path.join(out, name)
        url = media_url(self.site.host(disk=True), page.refs[0])

        def fresh():
            empty(out)
            os.sync()  # the last run's writes are not this run's to wait for

        def got_file(result, requests):
            return files_there(out, [name], page.media_size) and len(os.listdir(out)) == 1

        ours = Tool("quarn-resolve --download", [self.args.resolver, "--download", "--progress", "none", "--output-dir",
                                                 out, "--media-host", self.site.host(disk=True),
                                                 self.site.url(page.page_path(page.refs[0]), disk=True)],
                    lambda r, q: files_there(out, [name], page.media_size), prepare=fresh)
        curl = Tool("curl -o F && sync F", ["sh", "-c", 'curl -s -o "$1" "$2" && sync "$1"', "sh", target, url],
                    got_file, prepare=fresh)
        try:
            rows = self.measure("disk", 1, [ours, curl], self.args.runs)
        finally:
            shutil.rmtree(out, ignore_errors=True)
        for row in rows:
            row["mib_per_s"] = page.media_size / MIB / row["wall_s"] if row["wall_s"] else 0.0
        return rows


# ---- report


def fmt(value, digits=1):
    if value is None:
        return "–"
    return "{:,.{d}f}".format(value, d=digits)


def table(rows, unit):
    out = ["| tool | %s/s | wall s | CPU ms/%s | peak RSS MB | connections | requests | syscalls/%s | right |" % (
        unit, unit, unit), "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        calls = fmt(r["syscalls_per_item"])
        if r["syscalls_per_item"] is not None and r.get("syscalls_items", r["items"]) != r["items"]:
            calls += " (first %d)" % r["syscalls_items"]
        out.append("| %s | %s | %s | %s | %s | %d | %d | %s | %s |" % (
            r["tool"], fmt(r["items_per_s"]), fmt(r["wall_s"], 2), fmt(r["cpu_ms_per_item"], 3), fmt(r["rss_mb"]),
            r["connections"], r["requests"], calls, "yes" if r["ok"] else "**no**"))
    return out


def by_tool(rows, prefix):
    for r in rows:
        if r["tool"].startswith(prefix):
            return r
    return None


def goal_row(goal, value_text, ratio, target, higher_better, unit="×"):
    """A goals-table row; the miss is said in the goal's own unit."""
    if ratio is None:
        return "| %s | %s | – | not measured |" % (goal, value_text)
    met = ratio >= target if higher_better else ratio <= target
    if unit == "×":
        shown = "%.2f×" % ratio
        miss = "%.0f %%" % (100 * abs(target - ratio) / target)
    else:
        shown = unit.format(ratio)
        miss = unit.format(abs(ratio - target))
    return "| %s | %s | %s | %s |" % (goal, value_text, shown, "met" if met else "missed by " + miss)


def ratio(a, b):
    return a / b if a is not None and b else None


# Goals that hold one of our rows against another row of the same run:
# (goal, case, our tool, their tool, figure, shown as, target ratio, higher is better)
RATIO_GOALS = (
    ("files: ≥ 1.0× wget2 files/s", "files", "quarn-resolve", "wget2", "items_per_s", "%.0f", 1.0, True),
    ("files: ≥ 1.5× aria2c files/s", "files", "quarn-resolve", "aria2c", "items_per_s", "%.0f", 1.5, True),
    ("files: CPU a file ≤ 1.5× wget2's", "files", "quarn-resolve", "wget2", "cpu_ms_per_item", "%.2f ms", 1.5, False),
    ("pages: ≥ 1.1× wget2 pages/s", "pages", "quarn-resolve --jobs 8", "wget2", "items_per_s", "%.0f", 1.1, True),
    ("pages: CPU a page ≤ curl's", "pages", "quarn-resolve --jobs 8", "curl", "cpu_ms_per_item", "%.3f ms", 1.0, False),
    ("--jobs 32 no slower than --jobs 8", "pages", "quarn-resolve --jobs 32", "quarn-resolve --jobs 8", "items_per_s",
     "%.0f pages/s", 1.0, True),
    ("small page start to exit ≤ bare curl", "small", "quarn-resolve", "curl", "wall_ms", "%.2f ms", 1.0, False),
    ("on disk, durable: ≥ 0.95× curl -o && sync", "disk", "quarn-resolve", "curl", "mib_per_s", "%.0f MiB/s", 0.95, True),
)


def goals(results):
    g = ["| goal | measured (same run) | ratio / value | status |", "|---|---|---:|---|"]
    for goal, case, mine, theirs, key, shown, target, higher in RATIO_GOALS:
        a, b = by_tool(results.get(case, []), mine), by_tool(results.get(case, []), theirs)
        if a and b:
            g.append(goal_row(goal, (shown + " vs " + shown) % (a[key], b[key]), ratio(a[key], b[key]), target, higher))
    ours, bo, p8 = (by_tool(results.get("files", []), "quarn-resolve"), by_tool(results.get("big_files", []), "quarn-resolve"),
                    by_tool(results.get("pages", []), "quarn-resolve --jobs 8"))
    p32 = by_tool(results.get("pages", []), "quarn-resolve --jobs 32")
    if p32:
        g.append(goal_row("--jobs 32: ≤ 1.5 connections a job", "%d connections (median)" % p32["connections"],
                          p32["connections"] / 32, 1.5, False, "{:.2f}"))
    others = [r for r in results.get("big_files", []) if not r["tool"].startswith("quarn-resolve")]
    if bo and others:
        best = max(others, key=lambda r: r["items_per_s"])
        g.append(goal_row("big files: ahead of wget2, aria2c and curl", "%.1f vs %.1f files/s (%s, the fastest of them)" % (
            bo["items_per_s"], best["items_per_s"], best["tool"]), ratio(bo["items_per_s"], best["items_per_s"]),
            1.0, True))
    rss = [(r["rss_mb"], name) for r, name in ((ours, "files"), (bo, "big files"), (p8, "pages")) if r]
    if rss:
        g.append(goal_row("peak RSS at --jobs 8 ≤ 24 MB", "; ".join("%s %.1f MB" % (name, mb) for mb, name in rss),
                          max(rss)[0], 24.0, False, "{:.1f} MB"))
    for row in results.get("big_page", []):
        # What nginx counts as sent includes what the kernels buffered for a client that
        # closed early (a 4 KiB reader "gets" megabytes): the goal is on what was read.
        if row["tool"].startswith("quarn-resolve") and row.get("bytes_read") is not None:
            g.append(goal_row("20 MiB page, link near the top: ≤ 48 KiB read%s" % row["tool"][len("quarn-resolve"):],
                              "recvfrom under strace; nginx counted %s sent" % "{:,}".format(row["bytes_sent"]),
                              row["bytes_read"] / KIB, 48.0, False, "{:,.1f} KiB"))
    return g


def report(results):
    c = results["counts"]
    out = ["Machine: %s  " % results["machine"], "Date: %s; load average at start %s, at end %s  " % (
        results["date"], results["load_start"], results["load_end"]),
           "Commit: %s (the benchmark's tree); measured: %s (%s)  " % (
               results["commit"], results["resolver"], results["resolver_version"]),
           "Tools: %s  " % "; ".join(results["versions"]),
           "Runs: %d (medians; the tools take turns), strace: %s\n" % (
               c["runs"], "one more run each" if not results["no_strace"] else "off")]
    sections = [
        ("files", "%s media files of 256 KiB (quarn-resolve reads %s pages first), 8 at once" % (
            "{:,}".format(c["files"]), "{:,}".format(c["files"])), "file"),
        ("big_files", "%s media files of 5 MiB, 8 at once" % "{:,}".format(c["big_files"]), "file"),
        ("pages", "%s pages of 50 KiB, player line near the top, 8 at once (and quarn-resolve at 1 and 32)" %
         "{:,}".format(c["pages"]), "page"),
    ]
    for key, title, unit in sections:
        if key in results:
            out += ["### " + title, ""] + table(results[key], unit) + [""]
    pages = results.get("pages", [])
    if pages:
        out += ["### Connections for the pages", "",
                "| tool | jobs | pages/s | connections (median) | connections a job | each run |",
                "|---|---:|---:|---:|---:|---|"]
        for r in pages:
            jobs = int(r["tool"].split()[-1]) if r["tool"].startswith("quarn-resolve") else JOBS
            out.append("| %s | %d | %s | %d | %.2f | %s |" % (
                r["tool"], jobs, fmt(r["items_per_s"]), r["connections"], r["connections"] / jobs,
                ", ".join(str(x["connections"]) for x in r["samples"])))
        out.append("")
    if "small" in results:
        out += ["### One small page (%s bytes), start to exit, %d runs each" % (
            "{:,}".format(results["small_page_bytes"]), c["small_reps"]), "",
                "| tool | median wall ms | median CPU ms | peak RSS MB | syscalls | right |", "|---|---:|---:|---:|---:|---|"]
        for r in results["small"]:
            out.append("| %s | %.2f | %.2f | %.1f | %s | %s |" % (r["tool"], r["wall_ms"], r["cpu_ms"], r["rss_mb"],
                                                                fmt(r["syscalls_per_item"], 0), "yes" if r["ok"] else "**no**"))
        out.append("")
    top = results.get("big_page")
    if top:
        out += ["### One 20 MiB page (%s bytes), player line near the top" % "{:,}".format(top[0]["page_bytes"]), "",
                "| client | median wall ms | CPU ms | peak RSS MB | bytes read | bytes sent (median) | largest | syscalls | right |",
                "|---|---:|---:|---:|---:|---:|---:|---:|---|"]
        for r in top:
            read = "{:,}".format(r["bytes_read"]) if r.get("bytes_read") is not None else "–"
            out.append("| %s | %.1f | %.1f | %.1f | %s | %s | %s | %s | %s |" % (
                r["tool"], 1000 * r["wall_s"], r["cpu_ms_per_item"], r["rss_mb"], read, "{:,}".format(r["bytes_sent"]),
                "{:,}".format(r["bytes_sent_max"]), fmt(r["syscalls_per_item"], 0), "yes" if r["ok"] else "**no**"))
        out.append("")
    if "disk" in results:
        out += ["### %d MiB over one connection into a folder on disk, durable" % c["disk_mib"], "",
                "| tool | MiB/s | wall s | CPU ms | peak RSS MB | connections | syscalls | right |",
                "|---|---:|---:|---:|---:|---:|---:|---|"]
        for r in results["disk"]:
            out.append("| %s | %.0f | %.2f | %.0f | %.1f | %d | %s | %s |" % (
                r["tool"], r["mib_per_s"], r["wall_s"], r["cpu_ms_per_item"], r["rss_mb"], r["connections"],
                fmt(r["syscalls_per_item"], 0), "yes" if r["ok"] else "**no**"))
        out.append("")
    out += ["### Goals", ""] + goals(results) + [""]
    return "\n".join(out)


def git_commit():
    try:
        done = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                              timeout=30)
        return done.stdout.strip() or "?"
    except (OSError, subprocess.TimeoutExpired):
        return "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--resolver", required=True, help="the quarn-resolve to measure")
    parser.add_argument("--work", required=True, help="folder on disk: nginx's prefix and logs, the disk case")
    parser.add_argument("--runs", type=int, help="runs a tool and case, medians (default 3, --quick 1)")
    parser.add_argument("--quick", action="store_true", help="smaller counts for a smoke run")
    parser.add_argument("--out", help="the markdown report (default WORK/scale.md); a .json beside it")
    parser.add_argument("--files", type=int, help="media files of 256 KiB (default 2,000)")
    parser.add_argument("--big-files", type=int, help="media files of 5 MiB (default 200)")
    parser.add_argument("--pages", type=int, help="pages of 50 KiB (default 10,000)")
    parser.add_argument("--small-reps", type=int, help="runs of the small page (default 51)")
    parser.add_argument("--disk-mib", type=int, help="the file on disk in MiB (default 256)")
    parser.add_argument("--cases", default="files,big-files,pages,small,big-page,disk",
                        help="comma-separated cases to run (default all)")
    parser.add_argument("--no-strace", action="store_true", help="no system-call counts (saves their runs)")
    parser.add_argument("--no-install", action="store_true", help="never run apt-get")
    args = parser.parse_args()
    counts = dict(QUICK if args.quick else FULL)
    for key in counts:
        if getattr(args, key, None) is not None:
            counts[key] = getattr(args, key)
    args.runs, args.small_reps = counts["runs"], counts["small_reps"]
    args.resolver = os.path.abspath(args.resolver)
    cases = set(args.cases.split(","))
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    out_md = os.path.abspath(args.out or os.path.join(work, "scale.md"))

    tools = ensure_tools(args.no_install)
    for name in ("wget2", "aria2c", "strace"):
        if not tools[name]:
            print("no %s: its rows are left out" % name, file=sys.stderr)

    # SIGTERM ends the run like Ctrl+C: through the finally below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    memory = tempfile.mkdtemp(prefix="quarn-scale-", dir="/dev/shm")
    disk_www = os.path.join(work, "disk-www")
    site = None
    try:
        www = os.path.join(memory, "www")
        os.makedirs(www)
        print("making the pages and files", file=sys.stderr, flush=True)
        sets = {
            "files": PageSet(www, "f", counts["files"], 3 * KIB, 256 * KIB) if "files" in cases else None,
            "big_files": PageSet(www, "g", counts["big_files"], 3 * KIB, 5 * MIB) if "big-files" in cases else None,
            "pages": PageSet(www, "p", counts["pages"], 50 * KIB) if "pages" in cases else None,
            "small": PageSet(www, "s", 1, 3 * KIB) if "small" in cases else None,
            "big_page": PageSet(www, "t", 1, 20 * MIB) if "big-page" in cases else None,
            "disk": PageSet(disk_www, "d", 1, 3 * KIB, counts["disk_mib"] * MIB) if "disk" in cases else None,
        }
        site = Nginx(tools["nginx"], os.path.join(work, "nginx"), www, disk_www)
        bench = Bench(args, tools, site, memory, work)
        results = {
            "machine": machine_line(), "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "load_start": open("/proc/loadavg").read().split()[0], "commit": git_commit(),
            "resolver": args.resolver, "resolver_version": version([args.resolver, "--version"]),
            "versions": [version([tools["nginx"], "-v"]), version([tools["curl"], "--version"]).split(" (")[0]]
            + [version([tools[n], "--version"]) for n in ("wget2", "aria2c") if tools[n]],
            "counts": counts, "no_strace": args.no_strace or not tools["strace"]}
        steps = (("files", lambda s: bench.downloads("files", s)), ("big_files", lambda s: bench.downloads("big_files", s)),
                 ("pages", bench.pages), ("small", bench.small), ("big_page", bench.big_page), ("disk", bench.disk))
        results["seconds"] = {}
        for key, step in steps:
            if sets[key]:
                start = time.monotonic()
                results[key] = step(sets[key])
                results["seconds"][key] = round(time.monotonic() - start, 1)
                print("%s: %.0f s" % (key, results["seconds"][key]), file=sys.stderr, flush=True)
        if sets["small"]:
            results["small_page_bytes"] = sets["small"].page_bytes
        results["load_end"] = open("/proc/loadavg").read().split()[0]
    finally:
        if site:
            site.stop()
        shutil.rmtree(memory, ignore_errors=True)
        shutil.rmtree(disk_www, ignore_errors=True)

    text = report(results)
    print(text)
    with open(out_md, "w") as f:
        f.write(text)
    with open(os.path.splitext(out_md)[0] + ".json", "w") as f:
        json.dump(results, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
