#!/usr/bin/env python3
"""End-to-end benchmark: quarn-resolve against what users reach for otherwise.

Starts bench/e2e/pageserver.py on 127.0.0.1 and, for every page, runs several times:
  quarn-resolve URL
  curl -s URL | grep -m1 -F 'file:' | sed ...      (builds the same link)
  python3 whole_page.py URL                         (fetches the whole page first)
  yt-dlp -g URL                                     (Debian's; finds no link here)
and records the median wall time, the body bytes the server sent, the peak RSS summed
over all processes of the run (from wait4, per process), and whether the right link came
out. Then the batch (--jobs 16 against --jobs 1 over pages delayed by 50 ms each).

Network: loopback only. Every run has a time limit. Prints a Markdown report and writes
the raw figures as JSON.
"""

import argparse
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = "2024/05/track_8841_320k"
RUN_TIMEOUT = 300
GNU_TIME = "/usr/bin/time"
PAGES = [
    ("small.html", "20 KB page, marker on line 200", True),
    ("top.html", "20 MB page, marker near the top", True),
    ("end.html", "20 MB page, marker near the end", True),
    ("none.html", "20 MB page, no marker", False),
]
RATE = 2_000_000  # bytes per second when throttled


def sed_program(host):
    # First marker, skip 7 bytes, cut before the first comma, drop the byte before it.
    return ["sed", "-e", r"s/file:/\n/", "-e", r"s/^[^\n]*\n..//", "-e", "s/,.*//", "-e", "s/.$//",
            "-e", "s#^#http://%s/djmusic/#" % host, "-e", "s/$/.mp4/"]


class Server:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "pageserver.py")],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            raise SystemExit("pageserver did not start")
        self.port = int(line)
        self.base = "http://127.0.0.1:%d" % self.port

    def url(self, path, rate=0, delay=0):
        prefix = ""
        if rate:
            prefix += "/rate=%d" % rate
        if delay:
            prefix += "/delay=%d" % delay
        return self.base + prefix + "/" + path

    def stats(self, reset=False):
        with urllib.request.urlopen(self.base + ("/__reset" if reset else "/__stats"), timeout=10) as r:
            return json.loads(r.read())

    def settled_stats(self):
        # The server notices a departed client at its next send; wait until the counters rest.
        last = self.stats()
        for _ in range(40):
            time.sleep(0.05)
            now = self.stats()
            if now == last:
                return now
            last = now
        return last

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def clean_env():
    env = dict(os.environ)
    for name in list(env):
        if name.lower() in ("http_proxy", "https_proxy", "all_proxy", "ftp_proxy"):
            del env[name]
    env["NO_PROXY"] = env["no_proxy"] = "127.0.0.1,localhost,::1"
    env["LC_ALL"] = "C.UTF-8"
    return env


def run_processes(argvs, stdin_bytes=None, timeout=RUN_TIMEOUT, measure_rss=False):
    """Runs argvs as a pipeline; returns wall seconds, summed peak RSS in KB (None unless
    measure_rss), CPU seconds, the last process's stdout and every exit status.

    A child's ru_maxrss counts what it inherited at fork, so from a Python parent every
    child would show the parent's size. With measure_rss each process runs under GNU time,
    whose own 1 MB is what its child inherits; the wrapper costs about a millisecond, so
    timing runs go without it."""
    env = clean_env()
    procs, rss_files = [], []
    start = time.monotonic()
    previous = None
    for i, argv in enumerate(argvs):
        first, last = i == 0, i == len(argvs) - 1
        if measure_rss:
            rss_file = tempfile.NamedTemporaryFile("r", prefix="quarn-rss-", delete=False)
            rss_files.append(rss_file)
            argv = [GNU_TIME, "-q", "-f", "%M", "-o", rss_file.name] + argv
        p = subprocess.Popen(argv, env=env,
                             stdin=subprocess.PIPE if first and stdin_bytes is not None else (previous or subprocess.DEVNULL),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=first)
        if previous is not None:
            previous.close()  # so that an earlier process sees the pipe break
        previous = None if last else p.stdout
        procs.append(p)

    def kill_all():
        for q in procs:
            try:
                q.kill()
            except OSError:
                pass

    killer = threading.Timer(timeout, kill_all)
    killer.start()
    if stdin_bytes is not None:
        writer = threading.Thread(target=lambda: (procs[0].stdin.write(stdin_bytes), procs[0].stdin.close()))
        writer.start()
    out = procs[-1].stdout.read()
    cpu = 0.0
    statuses = []
    for p in reversed(procs):
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        statuses.append(p.returncode)
        cpu += usage.ru_utime + usage.ru_stime
    wall = time.monotonic() - start
    killer.cancel()
    if stdin_bytes is not None:
        writer.join()
    for p in procs:
        if p.stdout:
            p.stdout.close()
    rss = None
    if measure_rss:
        rss = 0
        for f in rss_files:
            lines = f.read().split()
            rss += int(lines[-1]) if lines and lines[-1].isdigit() else 0
            f.close()
            os.unlink(f.name)
    return wall, rss, cpu, out, list(reversed(statuses))


def tools(args):
    host = args.media_host
    found = [
        ("quarn-resolve", lambda url: [[args.resolver, url]]),
        ("curl | grep | sed", lambda url: [["curl", "-s", url], ["grep", "-m1", "-F", "file:"], sed_program(host)]),
        ("python3 whole page", lambda url: [[sys.executable, os.path.join(HERE, "whole_page.py"), url, host]]),
    ]
    if args.ytdlp:
        found.append(("yt-dlp -g", lambda url: [[args.ytdlp, "--ignore-config", "--no-cache-dir", "-g", url]]))
    return found


def measure_page(server, args, page, has_marker, rate):
    expected = ("http://%s/djmusic/%s.mp4\n" % (args.media_host, REFERENCE)).encode() if has_marker else b""
    rows = []
    for name, build in tools(args):
        runs = args.runs
        whole_page = name.startswith(("yt-dlp", "python3"))
        if name.startswith("yt-dlp"):
            runs = args.ytdlp_runs if page == "small.html" else args.ytdlp_big_runs
        elif rate and page != "small.html" and (whole_page or page in ("end.html", "none.html")):
            runs = args.throttled_big_runs  # 20 MB at 2 MB/s: at least 10 s a run
        if runs <= 0:
            continue
        samples = []
        # The last run measures memory; with a single run it also gives the time.
        for n in range(runs if runs == 1 else runs + 1):
            rss_run = n == (0 if runs == 1 else runs)
            server.stats(reset=True)
            wall, rss, cpu, out, statuses = run_processes(build(server.url(page, rate=rate)), measure_rss=rss_run)
            stats = server.settled_stats()
            sample = {"wall": wall, "rss_kb": rss, "cpu": cpu, "bytes": stats["bytes_sent"],
                      "requests": stats["requests"], "ok": out == expected, "status": statuses, "rss_run": rss_run}
            samples.append(sample)
        timed = [x for x in samples if runs == 1 or not x["rss_run"]]
        rows.append({
            "tool": name, "runs": runs, "samples": samples,
            "wall_ms": statistics.median(x["wall"] for x in timed) * 1000,
            "cpu_ms": statistics.median(x["cpu"] for x in timed) * 1000,
            "rss_mb": max(x["rss_kb"] for x in samples if x["rss_run"]) / 1024,
            "bytes": statistics.median(x["bytes"] for x in timed),
            "ok": all(s["ok"] for s in samples),
        })
        print("  %-8s %-10s %-20s %9.1f ms  %10d B  %6.1f MB  %s" % (
            "2 MB/s" if rate else "loopback", page, name, rows[-1]["wall_ms"], rows[-1]["bytes"], rows[-1]["rss_mb"],
            "right link" if rows[-1]["ok"] else "WRONG"), file=sys.stderr, flush=True)
    return rows


def measure_floor(args):
    """What a process costs before it fetches anything: the floor under every row."""
    rows = []
    for name, argv in (("true (process start)", ["true"]), ("quarn-resolve --version", [args.resolver, "--version"]),
                       ("curl --version", ["curl", "--version"])):
        walls = [run_processes([argv])[0] for _ in range(args.runs)]
        _, rss, _, _, _ = run_processes([argv], measure_rss=True)
        rows.append({"what": name, "wall_ms": statistics.median(walls) * 1000, "rss_mb": rss / 1024})
    return rows


def measure_batch(server, args, jobs):
    urls = [server.url("batch/%d.html" % n, delay=50) for n in range(args.batch)]
    expected = "".join("http://%s/djmusic/batch-%d.mp4\n" % (args.media_host, n) for n in range(args.batch)).encode()
    server.stats(reset=True)
    wall, rss, cpu, out, statuses = run_processes([[args.resolver, "--jobs", str(jobs)]],
                                                  stdin_bytes=("\n".join(urls) + "\n").encode(), measure_rss=True)
    stats = server.settled_stats()
    result = {"jobs": jobs, "pages": args.batch, "wall_s": wall, "rss_mb": rss / 1024, "cpu_s": cpu,
              "pages_per_s": args.batch / wall, "requests": stats["requests"], "connections": stats["connections"],
              "order_kept": out == expected, "status": statuses[0]}
    print("  batch --jobs %-3d %7.2f s  %7.1f pages/s  %d requests over %d connections  %s" % (
        jobs, wall, result["pages_per_s"], stats["requests"], stats["connections"],
        "order kept" if result["order_kept"] else "WRONG OUTPUT"), file=sys.stderr, flush=True)
    return result


def ensure_ytdlp(args):
    path = shutil.which("yt-dlp")
    if path or args.no_install:
        return path
    if os.geteuid() == 0:
        for attempt in range(10):  # another apt-get may hold the lock
            done = subprocess.run(["apt-get", "install", "-y", "-q", "yt-dlp"], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                break
            time.sleep(15)
    elif shutil.which("sudo"):
        subprocess.run(["sudo", "apt-get", "install", "-y", "-q", "yt-dlp"], stdout=subprocess.DEVNULL)
    return shutil.which("yt-dlp")


def machine_line():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    return "%d cores, %s, %.1f GB RAM, %s %s" % (os.cpu_count(), model, mem_kb / 1048576, platform.system(), platform.release())


def write_results(text, results, json_path, markdown_path):
    """Prints the report and writes it and the raw figures where asked."""
    print(text)
    if json_path:
        with open(json_path, "w") as f:
            json.dump(results, f, indent=1)
    if markdown_path:
        with open(markdown_path, "w") as f:
            f.write(text)


def ratio(a, b):
    return a / b if b else float("inf")


def report(results):
    out = []
    out.append("Machine: %s  \nDate: %s  \nload average at start: %s\n" % (results["machine"], results["date"], results["load"]))
    for mode in results["pages"]:
        out.append("| %s | tool | median wall ms | CPU ms | body bytes sent | peak RSS MB (all processes) | right link | runs |" % mode)
        out.append("|---|---|---:|---:|---:|---:|---|---:|")
        for page, rows in results["pages"][mode].items():
            for r in rows:
                out.append("| %s | %s | %.1f | %.1f | %d | %.1f | %s | %d |" % (
                    page, r["tool"], r["wall_ms"], r["cpu_ms"], r["bytes"], r["rss_mb"], "yes" if r["ok"] else "no", r["runs"]))
        out.append("")
    if results.get("batch"):
        out.append("| batch (1 page = 50 ms server delay) | wall s | pages/s | requests | connections | peak RSS MB | output order kept |")
        out.append("|---|---:|---:|---:|---:|---:|---|")
        for b in results["batch"]:
            out.append("| %d pages, --jobs %d | %.2f | %.1f | %d | %d | %.1f | %s |" % (
                b["pages"], b["jobs"], b["wall_s"], b["pages_per_s"], b["requests"], b["connections"], b["rss_mb"],
                "yes" if b["order_kept"] else "no"))
        out.append("")
    out.append("| start-up floor | median wall ms | peak RSS MB |")
    out.append("|---|---:|---:|")
    for f in results.get("floor", []):
        out.append("| %s | %.1f | %.1f |" % (f["what"], f["wall_ms"], f["rss_mb"]))
    out.append("")
    out.append("Goals (ratios from this run):\n")
    for line in results["goals"]:
        out.append("- " + line)
    return "\n".join(out) + "\n"


def goals(results):
    lines = []

    def row(mode, page, tool):
        for r in results["pages"].get(mode, {}).get(page, []):
            if r["tool"] == tool:
                return r
        return None

    for mode in ("loopback", "2 MB/s"):
        for page in ("small.html", "top.html"):
            q, p = row(mode, page, "quarn-resolve"), row(mode, page, "curl | grep | sed")
            if q and p:
                x = ratio(q["wall_ms"], p["wall_ms"])
                lines.append("%s, %s: quarn-resolve wall = %.2f x the pipeline's (goal <= 0.6): %s" % (
                    mode, page, x, "met" if x <= 0.6 else "NOT met"))
        qs, qt = row(mode, "small.html", "quarn-resolve"), row(mode, "top.html", "quarn-resolve")
        if qs and qt:
            lines.append("%s: marker near the top of 20 MB vs the 20 KB page: wall x%.2f, bytes x%.2f (should not grow)" % (
                mode, ratio(qt["wall_ms"], qs["wall_ms"]), ratio(qt["bytes"], qs["bytes"])))
    q, p = row("2 MB/s", "top.html", "quarn-resolve"), row("2 MB/s", "top.html", "curl | grep | sed")
    if q and p:
        lines.append("2 MB/s, top.html: quarn-resolve read %d bytes, the pipeline %d (goal: no more): %s" % (
            q["bytes"], p["bytes"], "met" if q["bytes"] <= p["bytes"] else "NOT met"))
    worst_rss = max((r["rss_mb"] for m in results["pages"].values() for rows in m.values() for r in rows
                     if r["tool"] == "quarn-resolve"), default=0)
    lines.append("quarn-resolve peak RSS %.1f MB over every page (goal <= 12 MB): %s" % (worst_rss, "met" if worst_rss <= 12 else "NOT met"))
    for mode, pages in results["pages"].items():
        for page, rows in pages.items():
            q = next((r for r in rows if r["tool"] == "quarn-resolve"), None)
            y = next((r for r in rows if r["tool"].startswith("yt-dlp")), None)
            if q and y:
                x = ratio(y["wall_ms"], q["wall_ms"])
                lines.append("%s, %s: quarn-resolve %.0fx faster than yt-dlp -g (goal >= 100x): %s" % (
                    mode, page, x, "met" if x >= 100 else "NOT met"))
    if len(results.get("batch", [])) == 2:
        one, many = results["batch"]
        x = ratio(many["pages_per_s"], one["pages_per_s"])
        lines.append("batch: --jobs %d gives %.1fx the throughput of --jobs 1 (goal >= 10x): %s; %d connections for %d requests; order kept: %s" % (
            many["jobs"], x, "met" if x >= 10 else "NOT met", many["connections"], many["requests"],
            "yes" if many["order_kept"] and one["order_kept"] else "NO"))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--resolver", required=True, help="path of quarn-resolve")
    parser.add_argument("--media-host", default="media.quarn.example")
    parser.add_argument("--runs", type=int, default=7, help="runs per page for quarn-resolve, the pipeline and python")
    parser.add_argument("--throttled-big-runs", type=int, default=1,
                        help="runs at 2 MB/s that read a 20 MB page to its end (10 s or more each)")
    parser.add_argument("--ytdlp-runs", type=int, default=3, help="yt-dlp runs on the small page")
    parser.add_argument("--ytdlp-big-runs", type=int, default=1, help="yt-dlp runs on each 20 MB page")
    parser.add_argument("--no-ytdlp", action="store_true")
    parser.add_argument("--no-install", action="store_true", help="do not apt-get install yt-dlp")
    parser.add_argument("--no-throttled", action="store_true")
    parser.add_argument("--no-throttled-big", action="store_true",
                        help="at 2 MB/s only the pages whose marker is near the top")
    parser.add_argument("--batch", type=int, default=1000, help="pages in the batch (0: no batch)")
    parser.add_argument("--jobs", type=int, default=16)
    parser.add_argument("--json", help="write the raw figures here")
    parser.add_argument("--markdown", help="write the report here")
    args = parser.parse_args()

    args.resolver = os.path.abspath(args.resolver)
    args.ytdlp = None if args.no_ytdlp else ensure_ytdlp(args)
    if not args.no_ytdlp and not args.ytdlp:
        print("yt-dlp is not installed and could not be: its rows are left out", file=sys.stderr)

    results = {"machine": machine_line(), "date": time.strftime("%Y-%m-%d %H:%M %Z"),
               "load": open("/proc/loadavg").read().split()[0:3], "pages": {}, "batch": []}
    results["floor"] = measure_floor(args)
    server = Server()
    try:
        for mode, rate in (("loopback", 0), ("2 MB/s", RATE)):
            if rate and args.no_throttled:
                continue
            results["pages"][mode] = {}
            for page, _, has_marker in PAGES:
                if rate and args.no_throttled_big and page in ("end.html", "none.html"):
                    continue
                results["pages"][mode][page] = measure_page(server, args, page, has_marker, rate)
        if args.batch:
            results["batch"] = [measure_batch(server, args, 1), measure_batch(server, args, args.jobs)]
    finally:
        server.stop()
    results["goals"] = goals(results)
    write_results(report(results), results, args.json, args.markdown)


if __name__ == "__main__":
    main()
