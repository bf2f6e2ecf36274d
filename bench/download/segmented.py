#!/usr/bin/env python3
"""One file over several connections: quarn-resolve --download --connections N against
aria2c and curl, all fetching from quarn-test-server (the same binary, in the same run),
with each connection paced where the case says so:

  1. 64 MiB, each connection at most 1 MiB/s: --connections 8 against
     aria2c -x8 -s8 -k1M and curl -o (curl once: it needs a minute);
  2. the same with one connection ten times slower (a fresh server per run, so that it
     is always the file's first extra connection, which carries a range of its own):
     against the seven-connection ideal, 64 MiB / 7 MiB/s, and aria2c likewise;
  3. 1 GiB unlimited, on disk: --connections 1 against curl -o (and curl then sync);
     an extra run under strace -y shows that the part is flushed (fdatasync or fsync on
     NAME.part) before the rename gives it its name;
  4. 1 GiB unlimited, in a tmpfs: --connections 8, --connections 1 and curl -o; the
     peak RSS of --connections 8 (GNU time %M) from the same runs (in 3 and 4 the
     tools take turns, --unlimited-runs times);
  5. kill -9 at six random moments of a throttled --connections 8 download, then one
     run to the end: SHA-256 checked; the bytes fetched twice (the server's body bytes
     over all requests, less the file) against the bytes in flight at the kills (what
     the server had sent that the part's record did not list right after each kill);
  6. quarn-resolve.exe under Wine, the throttled case: --connections 8 against its own
     --connections 1 (when --exe names it).

quarn-resolve reads a track page first (one small request); the other tools get the
link. aria2c comes from Debian's aria2, installed with apt-get when missing. Wall time is
the median of --runs runs, from start to exit. Loopback only; every run has a time limit.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from run_download import MIB, Server, clean, make_file, sha256, timed  # noqa: E402
from run_e2e import machine_line, write_results  # noqa: E402

RUN_TIMEOUT = 900
RATE = MIB  # bytes per second per connection in the throttled cases
THROTTLED_MIB = 64
BIG_MIB = 1024
KILLS = 6


def ensure_aria2(args):
    path = shutil.which("aria2c")
    if path or args.no_install:
        return path
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    if sudo and not shutil.which("sudo"):
        return None
    # Another apt-get may hold the lock for a while.
    subprocess.run([*sudo, "apt-get", "-o", "DPkg::Lock::Timeout=900", "install", "-y", "-q",
                    "--no-install-recommends", "aria2"], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shutil.which("aria2c")


class Site:
    """A server over the work folder, with its own log and options."""

    def __init__(self, args, www, label, *options):
        self.markers = 0
        self.log = os.path.join(args.work, "server-%s.log" % label)
        if os.path.exists(self.log):
            os.remove(self.log)
        self.server = Server(args.server, www, self.log, [], options)
        self.port = self.server.port

    def url(self, path):
        return self.server.url(path)

    def stop(self):
        self.server.stop()

    def sent(self, path):
        """Body bytes sent for path over all requests so far. The log keeps the order
        the connections came in, so a request of ours after them shows it is complete."""
        self.markers += 1
        marker = "/pages/marker.html?%d" % self.markers
        with urllib.request.urlopen(self.url(marker), timeout=60) as answer:
            answer.read()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open(self.log) as f:
                rows = [line.rstrip("\n").split("\t") for line in f if line.endswith("\n")]
            if any(r[1] == marker for r in rows):
                return sum(int(r[3]) for r in rows if r[1] == path)
            time.sleep(0.05)
        raise RuntimeError("the server did not log the marker request")


def quarn(args, site, out, name, connections, resolver=None):
    return [resolver or args.resolver, "--download", "--progress", "none", "--connections", str(connections),
            "--output-dir", out, "--media-host", "127.0.0.1:%d" % site.port, site.url("/pages/%s.html" % name)]


def aria2(args, site, out, name):
    return [args.aria2, "-q", "-x8", "-s8", "-k1M", "--allow-overwrite=true", "--auto-file-renaming=false",
            "-d", out, "-o", name + ".mp4", site.url("/djmusic/%s.mp4" % name)]


def curl(site, out, name):
    return ["curl", "-s", "-o", os.path.join(out, name + ".mp4"), site.url("/djmusic/%s.mp4" % name)]


def measure_interleaved(tools, out, name, want, runs):
    """For each (label, argv): median wall seconds, largest peak RSS in MB, and whether
    every run gave the file. The tools take turns, so that a change in the machine's
    load falls on all of them alike."""
    walls, rsss, ok = {}, {}, {}
    for _ in range(runs):
        for label, argv in tools:
            clean(out)
            wall, rss, status = timed(argv)
            walls.setdefault(label, []).append(wall)
            rsss.setdefault(label, []).append(rss)
            ok[label] = ok.get(label, True) and status == 0 and sha256(os.path.join(out, name + ".mp4")) == want
    rows = []
    for label, _ in tools:
        rows.append({"tool": label, "wall_s": statistics.median(walls[label]), "rss_mb": max(rsss[label]),
                     "ok": ok[label], "runs": runs, "walls": walls[label]})
        print("  %-40s %8.2f s  %6.1f MB  %s" % (label, rows[-1]["wall_s"], rows[-1]["rss_mb"],
                                                 "ok" if ok[label] else "WRONG"), file=sys.stderr, flush=True)
    return rows


def measure(label, argv, out, name, want, runs):
    return measure_interleaved([(label, argv)], out, name, want, runs)[0]


def throttled(args, www, out, want):
    site = Site(args, www, "throttled", "--connection-rate", str(RATE))
    try:
        rows = [measure("quarn-resolve --connections 8", quarn(args, site, out, "tp", 8), out, "tp", want, args.runs)]
        if args.aria2:
            rows.append(measure("aria2c -x8 -s8 -k1M", aria2(args, site, out, "tp"), out, "tp", want, args.runs))
        if not args.no_curl_throttled:
            rows.append(measure("curl -o", curl(site, out, "tp"), out, "tp", want, 1))
    finally:
        site.stop()
    return rows


def slow_one(args, www, out, want):
    """Each run on a fresh server, so that the slow one is the file's first extra
    connection: the third for quarn-resolve (the page comes first), the second for
    aria2c. (quarn-resolve ends its first answer early when it splits, so a slow first
    connection would cost it nothing.)"""
    def runs(label, make_argv, slow):
        walls, ok = [], True
        for _ in range(args.runs):
            site = Site(args, www, "slow", "--connection-rate", str(RATE), "--slow-connection", "%d:10" % slow)
            try:
                clean(out)
                wall, _, status = timed(make_argv(site))
                walls.append(wall)
                ok = ok and status == 0 and sha256(os.path.join(out, "tp.mp4")) == want
            finally:
                site.stop()
        row = {"tool": label, "wall_s": statistics.median(walls), "ok": ok, "runs": args.runs}
        print("  %-40s %8.2f s  %s" % (label, row["wall_s"], "ok" if ok else "WRONG"), file=sys.stderr, flush=True)
        return row

    rows = [runs("quarn-resolve --connections 8", lambda s: quarn(args, s, out, "tp", 8), 3)]
    if args.aria2:
        rows.append(runs("aria2c -x8 -s8 -k1M", lambda s: aria2(args, s, out, "tp"), 2))
    return rows


def flushed_before_rename(args, site, out):
    """Whether the part is flushed before the rename that names it, from one run under
    strace -y (file descriptors shown with their paths)."""
    if not shutil.which("strace"):
        return None
    clean(out)
    trace = os.path.join(args.work, "rename.strace")
    argv = quarn(args, site, out, "gib", 1)
    subprocess.run(["strace", "-f", "-y", "-qq", "-o", trace, "-e",
                    "trace=fsync,fdatasync,sync_file_range,rename,renameat,renameat2", *argv],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT,
                   env=dict(os.environ, LSAN_OPTIONS="detect_leaks=0"))
    flushed = False
    with open(trace) as f:
        for line in f:
            if ("fdatasync(" in line or "fsync(" in line) and "gib.mp4.part>" in line:
                flushed = True
            if "rename" in line and '"%s"' % os.path.join(out, "gib.mp4") in line:
                return flushed
    return False


def unlimited(args, www, disk_out, memory_out, want):
    site = Site(args, www, "unlimited")
    try:
        print("== 1 GiB unlimited, on disk", file=sys.stderr)
        disk = measure_interleaved(
            [("quarn-resolve --connections 1", quarn(args, site, disk_out, "gib", 1)),
             ("curl -o", curl(site, disk_out, "gib")),
             ("curl -o, then sync FILE", ["sh", "-c", 'curl -s -o "$0" "$1" && sync "$0"',
                                          os.path.join(disk_out, "gib.mp4"), site.url("/djmusic/gib.mp4")])],
            disk_out, "gib", want, args.unlimited_runs)
        flushed = flushed_before_rename(args, site, disk_out)
        print("  flushed before the rename: %s" % flushed, file=sys.stderr)
        print("== 1 GiB unlimited, tmpfs", file=sys.stderr)
        memory = measure_interleaved(
            [("quarn-resolve --connections 8", quarn(args, site, memory_out, "gib", 8)),
             ("quarn-resolve --connections 1", quarn(args, site, memory_out, "gib", 1)),
             ("curl -o", curl(site, memory_out, "gib"))],
            memory_out, "gib", want, args.unlimited_runs)
    finally:
        site.stop()
        clean(disk_out)
        clean(memory_out)
    return disk, flushed, memory


def recorded_bytes(out, name):
    """The bytes the part's record says are there: its ranges, or a one-connection
    part's size; 0 without a record."""
    try:
        with open(os.path.join(out, name + ".mp4.part.validator")) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return 0
    if lines[:1] == ["quarn-part 2"]:
        total = 0
        for line in lines:
            if line.startswith("done "):
                begin, end = line[5:].split("-")
                total += int(end) - int(begin)
        return total
    part = os.path.join(out, name + ".mp4.part")
    return os.path.getsize(part) if lines[:1] == ["quarn-part 1"] and os.path.exists(part) else 0


def killed(args, www, out, want):
    site = Site(args, www, "killed", "--connection-rate", str(RATE))
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    clean(out)
    lost, kills, sent, recorded = [], 0, 0, 0
    try:
        argv = quarn(args, site, out, "tp", 8)
        for _ in range(KILLS):
            proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                proc.wait(rng.uniform(0.2, 1.2))
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGKILL)
                kills += 1
            proc.wait(RUN_TIMEOUT)
            if os.path.exists(os.path.join(out, "tp.mp4")):
                break
            # In flight at the kill: what this run was sent beyond what its record gained.
            now_sent, now_recorded = site.sent("/djmusic/tp.mp4"), recorded_bytes(out, "tp")
            lost.append(max(0, (now_sent - sent) - (now_recorded - recorded)))
            sent, recorded = now_sent, now_recorded
        wall, _, status = timed(argv)
        total = site.sent("/djmusic/tp.mp4")
        ok = status == 0 and sha256(os.path.join(out, "tp.mp4")) == want
    finally:
        site.stop()
    size = THROTTLED_MIB * MIB
    # The last run should fetch just what the record lacks; beyond it, reads past a piece's end.
    last_extra = (total - sent) - (size - recorded)
    row = {"kills": kills, "seed": seed, "sent": total, "twice": total - size, "in_flight": sum(lost),
           "most_at_one_kill": max(lost, default=0), "last_extra": last_extra, "ok": ok, "last_run_s": wall}
    print("  %d kills (seed %d): sent %d, fetched twice %d, in flight at the kills %d (at most %d at one), "
          "the last run's bytes beyond the missing ones %d, %s" % (
              kills, seed, total, total - size, sum(lost), row["most_at_one_kill"], last_extra,
              "ok" if ok else "WRONG"), file=sys.stderr, flush=True)
    return row


def wine(args, www, out, want):
    from wine_download import run_watched, start_wine, stop_wine, windows_path
    prefix = os.path.abspath(args.wine_prefix or os.path.join(tempfile.gettempdir(), "quarn-bench-wine"))
    env, loader, how = start_wine(args.exe, prefix)
    site = Site(args, www, "wine", "--connection-rate", str(RATE))
    rows = []
    try:
        for connections, runs in ((8, args.runs), (1, 1)):
            walls, ok = [], True
            for _ in range(runs):
                clean(out)
                argv = quarn(args, site, windows_path(out), "tp", connections, resolver=os.path.abspath(args.exe))
                wall, _ = run_watched([loader, *argv], env, os.path.basename(args.exe))
                walls.append(wall)
                ok = ok and sha256(os.path.join(out, "tp.mp4")) == want
            rows.append({"tool": "quarn-resolve.exe --connections %d" % connections,
                         "wall_s": statistics.median(walls), "ok": ok, "runs": runs})
            print("  %-40s %8.2f s  %s" % (rows[-1]["tool"], rows[-1]["wall_s"], "ok" if ok else "WRONG"),
                  file=sys.stderr, flush=True)
    finally:
        site.stop()
        stop_wine(prefix, env)
    return rows, how


def verdict(met):
    return "met" if met else "**not met**"


def report(results):
    r = results
    out = ["Machine: %s  \nDate: %s  \nLoad average at the start: %s; at the end: %s\n" % (
        r["machine"], r["date"], " ".join(r["load"]), " ".join(r["load_end"])),
        "| case | goal | measured | met |", "|---|---|---|---|"]

    def row(tool_rows, label):
        return next((x for x in tool_rows if x["tool"] == label), None)

    t = r["throttled"]
    q8, aria, curl_row = row(t, "quarn-resolve --connections 8"), row(t, "aria2c -x8 -s8 -k1M"), row(t, "curl -o")
    measured = "quarn-resolve %.2f s%s" % (q8["wall_s"], "" if q8["ok"] else " (WRONG FILE)")
    met = q8["ok"]
    if aria:
        # Both are held to the same 8 MiB/s by the server: within 1 % is a tie.
        measured += ", aria2c %.2f s (%.3f×)" % (aria["wall_s"], aria["wall_s"] / q8["wall_s"])
        met = met and q8["wall_s"] <= aria["wall_s"] * 1.01
    if curl_row:
        measured += ", curl -o %.2f s (%.1f× curl)" % (curl_row["wall_s"], curl_row["wall_s"] / q8["wall_s"])
        met = met and curl_row["wall_s"] / q8["wall_s"] >= 7
    out.append("| %d MiB, each connection ≤ 1 MiB/s, `--connections 8` | ≤ aria2c -x8 -s8 -k1M, ≥ 7× curl -o | %s | %s |"
               % (THROTTLED_MIB, measured, verdict(met)))

    ideal = THROTTLED_MIB / 7
    s = r["slow"]
    q8 = row(s, "quarn-resolve --connections 8")
    aria = row(s, "aria2c -x8 -s8 -k1M")
    measured = "%.2f s = %.2f× the ideal %.2f s" % (q8["wall_s"], q8["wall_s"] / ideal, ideal)
    if aria:
        measured += "; aria2c %.2f s = %.2f×" % (aria["wall_s"], aria["wall_s"] / ideal)
    out.append("| the same, one connection 10× slower | ≤ 1.3× the seven-connection ideal | %s | %s |"
               % (measured, verdict(q8["ok"] and q8["wall_s"] <= 1.3 * ideal)))

    d = r["disk"]
    q1, c, cs = row(d, "quarn-resolve --connections 1"), row(d, "curl -o"), row(d, "curl -o, then sync FILE")
    speed = c["wall_s"] / q1["wall_s"]
    out.append("| 1 GiB unlimited, on disk, `--connections 1` | ≥ 0.9× curl -o, file on disk before its final name "
               "| %.2f s, curl -o %.2f s (%.2f×), curl -o then sync %.2f s; part flushed before the rename: %s | %s |"
               % (q1["wall_s"], c["wall_s"], speed, cs["wall_s"], {True: "yes", False: "NO", None: "not checked"}[
                   r["flushed"]], verdict(q1["ok"] and speed >= 0.9 and r["flushed"])))

    m = r["memory"]
    q8, q1, c = row(m, "quarn-resolve --connections 8"), row(m, "quarn-resolve --connections 1"), row(m, "curl -o")
    out.append("| 1 GiB unlimited, tmpfs, `--connections 8` | no slower than `--connections 1`, ≥ 0.95× curl -o "
               "| %.2f s, `--connections 1` %.2f s, curl -o %.2f s (%.2f×) | %s |"
               % (q8["wall_s"], q1["wall_s"], c["wall_s"], c["wall_s"] / q8["wall_s"],
                  verdict(q8["ok"] and q8["wall_s"] <= q1["wall_s"] and c["wall_s"] / q8["wall_s"] >= 0.95)))
    out.append("| peak RSS, `--connections 8` | ≤ 24 MB | %.1f MB (1 GiB, tmpfs; GNU time %%M) | %s |"
               % (q8["rss_mb"], verdict(q8["rss_mb"] <= 24)))

    k = r["killed"]
    out.append("| `kill -9` at six random moments, then run again | byte-identical; fetched twice ≤ in flight "
               "| %d kills: %s; fetched twice %d bytes; in flight at the kills (sent, not in the record after the "
               "kill) %d bytes, at most %.2f MiB at one kill; the last run fetched %d bytes beyond the missing ones | %s |"
               % (k["kills"], "byte-identical" if k["ok"] else "WRONG FILE", k["twice"], k["in_flight"],
                  k["most_at_one_kill"] / MIB, k["last_extra"], verdict(k["ok"] and k["twice"] <= k["in_flight"])))

    if r.get("wine"):
        w8, w1 = r["wine"][0], r["wine"][1]
        out.append("| `quarn-resolve.exe` under Wine (%s), the throttled case | ≥ 6× its own `--connections 1` "
                   "| `--connections 8` %.2f s, `--connections 1` %.2f s (%.1f×) | %s |"
                   % (r["wine_how"], w8["wall_s"], w1["wall_s"], w1["wall_s"] / w8["wall_s"],
                      verdict(w8["ok"] and w1["ok"] and w1["wall_s"] / w8["wall_s"] >= 6)))
    else:
        out.append("| `quarn-resolve.exe` under Wine, the throttled case | ≥ 6× its own `--connections 1` "
                   "| not run (no --exe) | — |")
    out.append("\nWall times are medians of %d runs (curl in the throttled case: one run), of %d runs taking turns "
               "for 1 GiB. Throttled: the server holds every tool to 8 MiB/s, so a time within 1 %% of aria2c's counts as "
               "as fast. kill -9 seed: %d." % (r["runs"], r["unlimited_runs"], k["seed"]))
    if not r["aria2"]:
        out.append("aria2c could not be installed: its figures are missing.")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--resolver", required=True, help="path of quarn-resolve")
    parser.add_argument("--server", required=True, help="path of quarn-test-server")
    parser.add_argument("--work", required=True, help="folder on disk for the served and the downloaded files")
    parser.add_argument("--memory-dir", default="/dev/shm", help="a tmpfs to download into")
    parser.add_argument("--exe", help="quarn-resolve.exe, for the Wine case")
    parser.add_argument("--wine-prefix", help="Wine prefix for the runs (made when missing)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--unlimited-runs", type=int, default=5, help="runs of each tool on 1 GiB, taking turns")
    parser.add_argument("--seed", type=int, help="for the kill moments (default: a random one, reported)")
    parser.add_argument("--no-curl-throttled", action="store_true", help="leave out curl's minute at 1 MiB/s")
    parser.add_argument("--no-install", action="store_true", help="do not apt-get install aria2")
    parser.add_argument("--json", help="write the raw figures here")
    parser.add_argument("--markdown", help="write the report here")
    args = parser.parse_args()
    args.resolver, args.server = os.path.abspath(args.resolver), os.path.abspath(args.server)
    args.work = os.path.abspath(args.work)
    args.aria2 = ensure_aria2(args)
    if not args.aria2:
        print("aria2c is not installed and could not be: its rows are left out", file=sys.stderr)

    www = os.path.join(args.work, "www")
    for folder in ("djmusic", "pages"):
        os.makedirs(os.path.join(www, folder), exist_ok=True)
    for name in ("tp", "gib"):
        with open(os.path.join(www, "pages", name + ".html"), "w") as f:
            f.write('<script>\nplayer.setup({file: "%s", image: "x.jpg"});\n</script>\n' % name)
    with open(os.path.join(www, "pages", "marker.html"), "w") as f:
        f.write("marker\n")
    make_file(os.path.join(www, "djmusic", "tp.mp4"), THROTTLED_MIB * MIB)
    make_file(os.path.join(www, "djmusic", "gib.mp4"), BIG_MIB * MIB)
    want_tp = sha256(os.path.join(www, "djmusic", "tp.mp4"))
    want_big = sha256(os.path.join(www, "djmusic", "gib.mp4"))

    results = {"machine": machine_line(), "date": time.strftime("%Y-%m-%d %H:%M %Z"),
               "load": open("/proc/loadavg").read().split()[0:3], "runs": args.runs,
               "unlimited_runs": args.unlimited_runs, "aria2": bool(args.aria2)}
    disk_out = os.path.join(args.work, "out")
    memory_out = tempfile.mkdtemp(prefix="quarn-bench-segmented-", dir=args.memory_dir)
    os.makedirs(disk_out, exist_ok=True)
    try:
        print("== %d MiB, 1 MiB/s per connection" % THROTTLED_MIB, file=sys.stderr)
        results["throttled"] = throttled(args, www, memory_out, want_tp)
        print("== the same, the first connection ten times slower", file=sys.stderr)
        results["slow"] = slow_one(args, www, memory_out, want_tp)
        results["disk"], results["flushed"], results["memory"] = unlimited(args, www, disk_out, memory_out, want_big)
        print("== kill -9 at %d random moments, then to the end" % KILLS, file=sys.stderr)
        results["killed"] = killed(args, www, memory_out, want_tp)
        if args.exe:
            print("== quarn-resolve.exe under Wine, throttled", file=sys.stderr)
            results["wine"], results["wine_how"] = wine(args, www, memory_out, want_tp)
    finally:
        shutil.rmtree(memory_out, ignore_errors=True)
        shutil.rmtree(disk_out, ignore_errors=True)
    results["load_end"] = open("/proc/loadavg").read().split()[0:3]
    write_results(report(results), results, args.json, args.markdown)


if __name__ == "__main__":
    main()
