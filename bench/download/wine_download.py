#!/usr/bin/env python3
"""One large download by the Windows build under Wine against the Linux build:
quarn-resolve.exe --download and quarn-resolve --download fetching the same file from
the same loopback server (quarn-test-server --ranges) in the same run, into a tmpfs, so
that only the transfer counts. Median wall time, throughput and peak RSS of the
program's own process (VmHWM; under Wine that is the Wine process that runs the
program, its working set plus Wine's own code; wineserver and the prefix's services,
started before the timed runs, are not counted). SHA-256 checked after every run.

  wine_download.py --resolver PATH --exe PATH --server PATH --work DIR [--mib 200] [--runs 3]
                   [--wine-prefix DIR] [--json FILE] [--markdown FILE]

32-bit programs run as the tests run them (scripts/win32-emulation.sh says how); every
run has a time limit.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from run_download import MIB, Server, clean, make_file, sha256  # noqa: E402
from run_e2e import machine_line, write_results  # noqa: E402
from window import SOURCE, find_program_pid, pe_machine, prepare_32bit, vm_hwm_kb, wine_env  # noqa: E402

RUN_TIMEOUT = 900


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_watched(argv, env, program_name):
    """Wall seconds and the program process's peak RSS in MB; raises when it fails."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, start_new_session=True)
    pid = find_program_pid(proc.pid, program_name) if program_name else proc.pid
    peak_kb = 0
    while proc.poll() is None:
        if time.monotonic() - start > RUN_TIMEOUT:
            proc.kill()
            raise RuntimeError("%s: no end within %d s" % (argv[0], RUN_TIMEOUT))
        peak_kb = max(peak_kb, (vm_hwm_kb(pid) if pid else None) or 0)
        time.sleep(0.02)
    wall = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (argv[0], proc.returncode, err[-300:]))
    return wall, peak_kb / 1024


def start_wine(exe, prefix):
    """The environment and loader that run exe in the prefix (made when missing), with
    wineserver kept running between runs, and a few words on how it runs."""
    arch = pe_machine(exe)
    how = "64-bit"
    if arch == "win32":
        how = "32-bit, " + prepare_32bit()
    env, wine = wine_env(prefix, "win64", os.environ.get("DISPLAY", ""))
    if arch == "win32":
        # Wine's 32-bit loader runs the program in its own process, a child of this one.
        wine = "/usr/lib/wine/wine"
    subprocess.run([os.path.join(SOURCE, "scripts", "win32-prefix.sh"), prefix, "win64"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)
    subprocess.Popen(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     start_new_session=True).wait(timeout=60)
    return env, wine, how


def stop_wine(prefix, env):
    subprocess.run([os.path.join(SOURCE, "scripts", "win32-prefix.sh"), prefix, "win64", "--stop"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--resolver", required=True, help="the Linux quarn-resolve")
    parser.add_argument("--exe", required=True, help="quarn-resolve.exe")
    parser.add_argument("--server", required=True, help="path of quarn-test-server")
    parser.add_argument("--work", required=True, help="folder for the served file")
    parser.add_argument("--memory-dir", default="/dev/shm", help="the tmpfs to download into")
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--wine-prefix", help="Wine prefix for the runs (made when missing)")
    parser.add_argument("--json", help="write the raw figures here")
    parser.add_argument("--markdown", help="write the report here")
    args = parser.parse_args()

    prefix = os.path.abspath(args.wine_prefix or os.path.join(tempfile.gettempdir(), "quarn-bench-wine"))
    env, wine, how = start_wine(args.exe, prefix)

    www = os.path.join(os.path.abspath(args.work), "www")
    os.makedirs(os.path.join(www, "djmusic"), exist_ok=True)
    os.makedirs(os.path.join(www, "pages"), exist_ok=True)
    with open(os.path.join(www, "pages", "wine.html"), "w") as f:
        f.write('<script>\nplayer.setup({file: "wine", image: "x.jpg"});\n</script>\n')
    size = args.mib * MIB
    source = os.path.join(www, "djmusic", "wine.mp4")
    make_file(source, size)
    want = sha256(source)
    server = Server(os.path.abspath(args.server), www, os.path.join(os.path.abspath(args.work), "server.log"), [])
    out = tempfile.mkdtemp(prefix="quarn-bench-wine-", dir=args.memory_dir)
    common = ["--download", "--progress", "none", "--media-host", "127.0.0.1:%d" % server.port,
              server.url("/pages/wine.html")]
    builds = [("quarn-resolve, Linux", [os.path.abspath(args.resolver), "--output-dir", out, *common], None, os.environ),
              ("quarn-resolve.exe, Wine 8.0 (%s)" % how,
               [wine, os.path.abspath(args.exe), "--output-dir", windows_path(out), *common],
               os.path.basename(args.exe), env)]
    results = {"machine": machine_line(), "date": time.strftime("%Y-%m-%d %H:%M %Z"),
               "load": open("/proc/loadavg").read().split()[0:3], "mib": args.mib, "rows": []}
    try:
        for label, argv, program_name, run_env in builds:
            walls, peaks, ok = [], [], True
            for _ in range(args.runs):
                clean(out)
                wall, peak = run_watched(argv, run_env, program_name)
                walls.append(wall)
                peaks.append(peak)
                ok = ok and sha256(os.path.join(out, "wine.mp4")) == want
            wall = statistics.median(walls)
            results["rows"].append({"build": label, "wall_s": wall, "mib_per_s": args.mib / wall,
                                    "rss_mb": max(peaks), "ok": ok, "runs": args.runs})
            print("  %-44s %7.2f s  %8.1f MiB/s  %6.1f MB  %s" % (label, wall, args.mib / wall, max(peaks),
                                                                 "ok" if ok else "WRONG"), file=sys.stderr, flush=True)
    finally:
        server.stop()
        shutil.rmtree(out, ignore_errors=True)
        stop_wine(prefix, env)

    lines = ["Machine: %s  \nDate: %s  \nload average at start: %s\n" % (results["machine"], results["date"],
                                                                        " ".join(results["load"])),
             "| %d MiB file, in memory (tmpfs) | median wall s | MiB/s | x Linux | peak RSS MB | SHA-256 right |"
             % args.mib, "|---|---:|---:|---:|---:|---|"]
    linux = results["rows"][0]["mib_per_s"]
    for r in results["rows"]:
        lines.append("| %s | %.2f | %.0f | %.2f | %.1f | %s |" % (r["build"], r["wall_s"], r["mib_per_s"],
                                                               r["mib_per_s"] / linux, r["rss_mb"],
                                                               "yes" if r["ok"] else "no"))
    write_results("\n".join(lines) + "\n", results, args.json, args.markdown)


if __name__ == "__main__":
    main()
