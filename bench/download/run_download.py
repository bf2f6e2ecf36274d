#!/usr/bin/env python3
"""Download benchmark: quarn-resolve --download against curl -o, wget and yt-dlp given
the direct link, all fetching from the same loopback server (quarn-test-server --ranges)
in the same run:

  1. one 1 GiB file: median wall time, throughput, peak RSS (GNU time), SHA-256 checked;
  2. 100 files of 10 MB: quarn-resolve --jobs 8 against xargs -P8 curl -O;
  3. a transfer cut at 50 % (the server drops the connection) and resumed by the tool
     itself: the body bytes the server sent in all, against the file's size.

quarn-resolve reads a track page first (one small request) and downloads the link it
finds; the other tools get that link. Parts 1 and 2 run twice: into a folder in memory
(tmpfs, --memory-dir), where only the transfer counts, and into a folder on disk (in
--work), where quarn-resolve also waits for each file to reach the disk before giving
it its name, which the other tools do not: there "curl, then sync FILE" is the same
work done with curl. Loopback only; every run has a time limit.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from run_e2e import ensure_ytdlp, machine_line, write_results  # noqa: E402

GNU_TIME = "/usr/bin/time"
RUN_TIMEOUT = 900
MIB = 1 << 20


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(4 * MIB)
            if not block:
                return digest.hexdigest()
            digest.update(block)


def link_to(source, link):
    """link as a hard link of source, made anew when it names another file."""
    if os.path.exists(link) and os.path.samefile(source, link):
        return
    if os.path.exists(link):
        os.remove(link)
    os.link(source, link)


def make_file(path, size):
    """Random bytes (nothing for any layer to compress), kept between runs."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path + ".tmp", "wb") as f:
        left = size
        while left:
            n = min(left, 16 * MIB)
            f.write(os.urandom(n))
            left -= n
    os.replace(path + ".tmp", path)


class Server:
    """quarn-test-server serving the work folder with ranges; its log counts body bytes."""

    def __init__(self, exe, www, log, cut_first, extra=()):
        args = [exe, "--dir", www, "--ranges", "--log", log, "--exit-on-stdin-eof", *extra]
        for path, nbytes in cut_first:
            args += ["--cut-first", "%s=%d" % (path, nbytes)]
        self.log = log
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def sent(self, path):
        """Body bytes sent for path over all its requests, once the server logged them."""
        time.sleep(0.3)
        total = 0
        with open(self.log) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 4 and fields[1] == path:
                    total += int(fields[3])
        return total

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(30)


def timed(argv, cwd=None, stdin=None):
    """Wall seconds, peak RSS in MB (the largest single process), exit status."""
    with tempfile.NamedTemporaryFile("r") as rusage:
        start = time.monotonic()
        done = subprocess.run([GNU_TIME, "-o", rusage.name, "-f", "%M", *argv], cwd=cwd, input=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
        wall = time.monotonic() - start
        rss_kb = int((rusage.read().strip().splitlines() or ["0"])[-1])
    if done.returncode != 0:
        print("  %s: exit %d: %s" % (argv[0], done.returncode, done.stderr.decode(errors="replace")[-300:]),
              file=sys.stderr)
    return wall, rss_kb / 1024, done.returncode


def clean(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def tools(args, server, out, name, page, on_disk):
    """(label, argv) for each tool fetching /djmusic/<name> into out/<name>."""
    url = server.url("/djmusic/" + name)
    target = os.path.join(out, name)
    rows = [("quarn-resolve --download", [args.resolver, "--download", "--progress", "none", "--output-dir", out,
                                          "--media-host", "127.0.0.1:%d" % server.port, server.url(page)]),
            ("curl -o", ["curl", "-s", "-o", target, url])]
    if on_disk:
        rows.append(("curl -o, then sync FILE", ["sh", "-c", 'curl -s -o "$0" "$1" && sync "$0"', target, url]))
    rows.append(("wget", ["wget", "-q", "-O", target, url]))
    if args.ytdlp:
        rows.append(("yt-dlp", [args.ytdlp, "--ignore-config", "--no-cache-dir", "-q", "--no-progress",
                                "--no-part", "-o", target, url]))
    return rows


def measure_big(args, server, www, out, on_disk):
    size = args.big_mib * MIB
    make_file(os.path.join(www, "djmusic", "big.mp4"), size)
    want = sha256(os.path.join(www, "djmusic", "big.mp4"))
    rows = []
    for label, argv in tools(args, server, out, "big.mp4", "/pages/big.html", on_disk):
        walls, rsss, ok = [], [], True
        for _ in range(args.runs):
            clean(out)
            wall, rss, status = timed(argv)
            walls.append(wall)
            rsss.append(rss)
            ok = ok and status == 0 and sha256(os.path.join(out, "big.mp4")) == want
        wall = statistics.median(walls)
        rows.append({"tool": label, "wall_s": wall, "mib_per_s": size / MIB / wall, "rss_mb": max(rsss), "ok": ok,
                     "runs": args.runs})
        print("  %-26s %7.2f s  %8.1f MiB/s  %6.1f MB  %s" % (label, wall, size / MIB / wall, max(rsss),
                                                             "ok" if ok else "WRONG"), file=sys.stderr, flush=True)
    return rows


def measure_many(args, server, www, out, on_disk):
    count, size = args.many, args.many_mib * MIB
    source = os.path.join(www, "djmusic", "m.bin")
    make_file(source, size)
    for i in range(count):
        link_to(source, os.path.join(www, "djmusic", "m%03d.mp4" % i))
    pages = [server.url("/pages/m%03d.html" % i) for i in range(count)]
    urls = [server.url("/djmusic/m%03d.mp4" % i) for i in range(count)]
    runs = [("quarn-resolve --download --jobs %d" % args.jobs,
             [args.resolver, "--download", "--jobs", str(args.jobs), "--progress", "none", "--output-dir", out,
              "--media-host", "127.0.0.1:%d" % server.port, *pages], None),
            ("xargs -P%d curl -O" % args.jobs, ["xargs", "-P%d" % args.jobs, "-n1", "curl", "-s", "-O"],
             ("\n".join(urls) + "\n").encode())]
    if on_disk:
        runs.append(("xargs -P%d curl -O, then sync FILES" % args.jobs,
                     ["sh", "-c", 'xargs -P%d -n1 curl -s -O && sync m*.mp4' % args.jobs],
                     ("\n".join(urls) + "\n").encode()))
    rows = []
    for label, argv, stdin in runs:
        walls, ok = [], True
        for _ in range(args.runs):
            clean(out)
            wall, _, status = timed(argv, cwd=out, stdin=stdin)
            walls.append(wall)
            ok = ok and status == 0 and all(os.path.getsize(os.path.join(out, "m%03d.mp4" % i)) == size
                                            for i in range(count))
        wall = statistics.median(walls)
        rows.append({"tool": label, "wall_s": wall, "mib_per_s": count * size / MIB / wall, "ok": ok, "runs": args.runs})
        print("  %-34s %7.2f s  %8.1f MiB/s  %s" % (label, wall, count * size / MIB / wall, "ok" if ok else "WRONG"),
              file=sys.stderr, flush=True)
    return rows


RESUME_TOOLS = {
    "quarn-resolve --download": lambda a, s, out, name: [a.resolver, "--download", "--progress", "none", "--output-dir",
                                                         out, "--media-host", "127.0.0.1:%d" % s.port,
                                                         s.url("/pages/%s.html" % name[:-4])],
    "curl -C - --retry-all-errors": lambda a, s, out, name: ["curl", "-s", "-C", "-", "--retry", "5", "--retry-all-errors",
                                                             "--retry-delay", "1", "-o", os.path.join(out, name),
                                                             s.url("/djmusic/" + name)],
    "wget -c": lambda a, s, out, name: ["wget", "-q", "-c", "-t", "5", "--waitretry=1", "-O", os.path.join(out, name),
                                        s.url("/djmusic/" + name)],
    "yt-dlp": lambda a, s, out, name: [a.ytdlp, "--ignore-config", "--no-cache-dir", "-q", "--no-progress",
                                       "--retries", "5", "-o", os.path.join(out, name), s.url("/djmusic/" + name)],
}


def resume_names():
    return {label: "r%d.mp4" % i for i, label in enumerate(RESUME_TOOLS)}


def measure_resume(args, server, www, out):
    size = args.resume_mib * MIB
    want = sha256(os.path.join(www, "djmusic", "r.bin"))
    rows = []
    for label, name in resume_names().items():
        if label == "yt-dlp" and not args.ytdlp:
            continue
        clean(out)
        wall, _, status = timed(RESUME_TOOLS[label](args, server, out, name))
        sent = server.sent("/djmusic/" + name)
        ok = status == 0 and sha256(os.path.join(out, name)) == want
        rows.append({"tool": label, "sent": sent, "ratio": sent / size, "wall_s": wall, "ok": ok})
        print("  %-30s sent %d bytes = %.4f x the file  %s" % (label, sent, sent / size, "ok" if ok else "WRONG"),
              file=sys.stderr, flush=True)
    return rows


def prepare(args, www):
    os.makedirs(os.path.join(www, "djmusic"), exist_ok=True)
    os.makedirs(os.path.join(www, "pages"), exist_ok=True)
    names = ["big"] + ["m%03d" % i for i in range(args.many)] + [n[:-4] for n in resume_names().values()]
    for name in names:
        with open(os.path.join(www, "pages", name + ".html"), "w") as f:
            f.write('<script>\nplayer.setup({file: "%s", image: "x.jpg"});\n</script>\n' % name)
    source = os.path.join(www, "djmusic", "r.bin")
    make_file(source, args.resume_mib * MIB)
    for name in resume_names().values():
        link_to(source, os.path.join(www, "djmusic", name))


def report(results, args):
    out = ["Machine: %s  \nDate: %s  \nload average at start: %s\n" % (results["machine"], results["date"],
                                                                      " ".join(results["load"]))]
    for place, rows in results["big"].items():
        out.append("| %d MiB file, %s | median wall s | MiB/s | x curl -o | peak RSS MB | SHA-256 right |"
                   % (args.big_mib, place))
        out.append("|---|---:|---:|---:|---:|---|")
        curl = next((r for r in rows if r["tool"] == "curl -o"), None)
        for r in rows:
            out.append("| %s | %.2f | %.0f | %.2f | %.1f | %s |" % (r["tool"], r["wall_s"], r["mib_per_s"],
                                                                r["mib_per_s"] / curl["mib_per_s"] if curl else 0,
                                                                r["rss_mb"], "yes" if r["ok"] else "no"))
        out.append("")
    for place, rows in results["many"].items():
        out.append("| %d files of %d MiB, %s | median wall s | MiB/s | all complete |" % (args.many, args.many_mib,
                                                                                      place))
        out.append("|---|---:|---:|---|")
        for r in rows:
            out.append("| %s | %.2f | %.0f | %s |" % (r["tool"], r["wall_s"], r["mib_per_s"],
                                                     "yes" if r["ok"] else "no"))
        out.append("")
    out.append("| %d MiB file cut at 50 %%, resumed | body bytes sent | x the file | wall s | SHA-256 right |" % args.resume_mib)
    out.append("|---|---:|---:|---:|---|")
    for r in results["resume"]:
        out.append("| %s | %d | %.4f | %.2f | %s |" % (r["tool"], r["sent"], r["ratio"], r["wall_s"],
                                                     "yes" if r["ok"] else "no"))
    if not args.ytdlp:
        out.append("\nyt-dlp could not be installed: its rows are missing.")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--resolver", required=True, help="path of quarn-resolve")
    parser.add_argument("--server", required=True, help="path of quarn-test-server")
    parser.add_argument("--work", required=True, help="folder on disk for the served and the downloaded files")
    parser.add_argument("--memory-dir", default="/dev/shm", help="a tmpfs to download into as well")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--many", type=int, default=100)
    parser.add_argument("--many-mib", type=int, default=10)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--resume-mib", type=int, default=100)
    parser.add_argument("--no-ytdlp", action="store_true")
    parser.add_argument("--no-install", action="store_true", help="do not apt-get install yt-dlp")
    parser.add_argument("--json", help="write the raw figures here")
    parser.add_argument("--markdown", help="write the report here")
    args = parser.parse_args()
    args.resolver = os.path.abspath(args.resolver)
    args.ytdlp = None if args.no_ytdlp else ensure_ytdlp(args)
    if not args.no_ytdlp and not args.ytdlp:
        print("yt-dlp is not installed and could not be: its rows are left out", file=sys.stderr)

    www = os.path.join(os.path.abspath(args.work), "www")
    out = os.path.join(os.path.abspath(args.work), "out")
    log = os.path.join(os.path.abspath(args.work), "server.log")
    prepare(args, www)
    if os.path.exists(log):
        os.remove(log)
    half = args.resume_mib * MIB // 2
    server = Server(os.path.abspath(args.server), www, log, [("/djmusic/" + n, half) for n in resume_names().values()])
    results = {"machine": machine_line(), "date": time.strftime("%Y-%m-%d %H:%M %Z"),
               "load": open("/proc/loadavg").read().split()[0:3]}
    memory_out = tempfile.mkdtemp(prefix="quarn-bench-", dir=args.memory_dir)
    places = [("in memory (tmpfs)", memory_out, False), ("on disk", out, True)]
    results["big"], results["many"] = {}, {}
    try:
        for place, folder, on_disk in places:
            print("== one %d MiB file, %s" % (args.big_mib, place), file=sys.stderr)
            results["big"][place] = measure_big(args, server, www, folder, on_disk)
        for place, folder, on_disk in places:
            print("== %d files of %d MiB, %s" % (args.many, args.many_mib, place), file=sys.stderr)
            results["many"][place] = measure_many(args, server, www, folder, on_disk)
        print("== cut at 50 %, resumed", file=sys.stderr)
        results["resume"] = measure_resume(args, server, www, out)
    finally:
        server.stop()
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(memory_out, ignore_errors=True)
    write_results(report(results, args), results, args.json, args.markdown)


if __name__ == "__main__":
    main()
