#!/usr/bin/env python3
"""Window start-up: time from process start to the window shown and idle, peak RSS, and
the size of each executable.

  window.py --linux PATH [--exe PATH] [--resolver PATH] [--runs N] [--wine-prefix DIR]

The Linux build runs twice over: on the offscreen platform (QT_QPA_PLATFORM=offscreen,
as the tests run it) and on X (xcb) inside a private Xvfb, where the moment the window
is mapped can be seen. The Windows build runs under Wine on the same Xvfb, with a prefix
of its own that is prepared (and its wineserver started) before the timed runs.

Shown: the first MapNotify on the root window of a window at least 100x50 (X only).
Idle: the last moment the program's threads used CPU before a quiet spell of 300 ms
(from /proc/PID/task/*/schedstat, nanoseconds). Peak RSS: VmHWM of the program's own
process once idle (for Wine, wineserver and the prefix's services are not counted).
Every run is bounded (20 s); the program is killed afterwards.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
QUIET_S = 0.3
RUN_LIMIT_S = 20.0
MAP_NOTIFY = 19


class Xvfb:
    """A private X server on a display number it picks and reports itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()  # written once the server takes clients
        if not number.isdigit():
            raise SystemExit("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class MapWatcher:
    """Records the monotonic time of every MapNotify under the root window."""

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.lib.XPending.argtypes = [ctypes.c_void_p]
        self.lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise SystemExit("cannot open display " + display)
        root = self.lib.XDefaultRootWindow(self.dpy)
        self.lib.XSelectInput(self.dpy, root, 1 << 19)  # SubstructureNotifyMask
        self.lib.XFlush(self.dpy)
        self.lock = threading.Lock()
        self.maps = []
        self.stopping = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def close(self):
        # Before the X server goes: Xlib ends the process when its connection breaks.
        self.stopping = True
        self.thread.join(timeout=5)
        self.lib.XCloseDisplay(self.dpy)

    def size(self, window):
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.lib.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                              ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        return w.value, h.value

    def loop(self):
        event = ctypes.create_string_buffer(192)
        fd = self.lib.XConnectionNumber(self.dpy)
        while not self.stopping:
            if self.lib.XPending(self.dpy) == 0:
                select.select([fd], [], [], 0.05)
                continue
            self.lib.XNextEvent(self.dpy, event)
            now = time.monotonic()
            if int.from_bytes(event.raw[0:4], "little") == MAP_NOTIFY:
                window = int.from_bytes(event.raw[40:48], "little")
                w, h = self.size(window)
                with self.lock:
                    self.maps.append((now, window, w, h))

    def first_map_after(self, start):
        with self.lock:
            for t, _, w, h in self.maps:
                if t >= start and w >= 100 and h >= 50:
                    return t
        return None


def cpu_ns(pid):
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return total


def vm_hwm_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


def find_program_pid(root_pid, name):
    """The process at or below root_pid whose command line names the program."""
    deadline = time.monotonic() + RUN_LIMIT_S
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    cmd = f.read()
            except (FileNotFoundError, ProcessLookupError):
                continue
            if name.encode() in cmd and is_descendant(int(entry), root_pid):
                return int(entry)
        time.sleep(0.002)
    return None


def is_descendant(pid, ancestor):
    for _ in range(64):
        if pid == ancestor:
            return True
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (FileNotFoundError, ValueError):
            return False
        if pid <= 1:
            return False
    return False


def measure(argv, env, watcher, program_name):
    """One start: (shown s or None, idle s, peak RSS KB)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        pid = find_program_pid(proc.pid, program_name) if program_name else proc.pid
        if pid is None:
            raise RuntimeError("program process not found")
        last_cpu, last_change = None, start
        while time.monotonic() - start < RUN_LIMIT_S:
            now = time.monotonic()
            cpu = cpu_ns(pid)
            if cpu is None:
                raise RuntimeError("the program ended before it was idle")
            if cpu != last_cpu:
                last_cpu, last_change = cpu, now
            shown = watcher.first_map_after(start) if watcher else None
            if now - last_change >= QUIET_S and (watcher is None or shown is not None):
                idle = last_change - start
                return (shown - start if shown else None), idle, vm_hwm_kb(pid)
            time.sleep(0.002)
        raise RuntimeError("not idle within %d s" % RUN_LIMIT_S)
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(timeout=10)


def summarise(name, samples):
    shown = [s[0] for s in samples if s[0] is not None]
    return {
        "build": name,
        "runs": len(samples),
        "shown_ms": statistics.median(shown) * 1000 if shown else None,
        "idle_ms": statistics.median(s[1] for s in samples) * 1000,
        "rss_mb": max(s[2] or 0 for s in samples) / 1024,
    }


def pe_machine(path):
    """'win32' or 'win64' from the PE header's machine field."""
    with open(path, "rb") as f:
        head = f.read(4096)
    at = int.from_bytes(head[0x3C:0x40], "little")
    machine = int.from_bytes(head[at + 4:at + 6], "little")
    return "win64" if machine == 0x8664 else "win32"


def prepare_32bit():
    """How 32-bit programs run here ("native", "emulated by ..."), setting up emulation
    where the kernel runs none, as the tests do; raises RuntimeError when it cannot."""
    result = subprocess.run([os.path.join(SOURCE, "scripts", "win32-emulation.sh")], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=900)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip().splitlines()[-1] if result.stderr.strip() else "no 32-bit programs")
    return result.stdout.strip().replace("32-bit programs: ", "").split(" (")[0]


def wine_env(prefix, arch, display):
    """The environment scripts/win32-env.sh sets up, but with Wine's debug output off."""
    env = dict(os.environ, DISPLAY=display, WINEPREFIX=prefix, WINEARCH=arch, WINEDLLOVERRIDES="mscoree,mshtml=",
               WINEDEBUG="-all", LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
    wine = "wine"
    if arch == "win64" and os.path.exists("/usr/lib/wine/wine64"):
        wine = env["WINELOADER"] = "/usr/lib/wine/wine64"
    elif arch == "win64":
        wine = "wine64"
    return env, wine


def sizes(paths):
    rows = []
    for label, path, strip in paths:
        if not path or not os.path.exists(path):
            continue
        row = {"file": label, "path": path, "bytes": os.path.getsize(path), "stripped": None}
        if strip and shutil.which(strip):
            with tempfile.TemporaryDirectory() as tmp:
                copy = os.path.join(tmp, "x")
                if subprocess.run([strip, "--strip-all", "-o", copy, path], stderr=subprocess.DEVNULL).returncode == 0:
                    row["stripped"] = os.path.getsize(copy)
        rows.append(row)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--linux", help="the Linux GetQuarnMusicFile")
    parser.add_argument("--exe", help="GetQuarnMusicFile.exe")
    parser.add_argument("--resolver", help="quarn-resolve (for its size)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--wine-prefix", help="Wine prefix for the timed runs (made when missing)")
    parser.add_argument("--json")
    parser.add_argument("--markdown")
    args = parser.parse_args()

    results = {"window": [], "sizes": []}
    xvfb = Xvfb()
    try:
        watcher = MapWatcher(xvfb.display)
        if args.linux and os.path.exists(args.linux):
            for platform_name, use_x in (("offscreen", False), ("xcb", True)):
                env = dict(os.environ, QT_QPA_PLATFORM=platform_name, DISPLAY=xvfb.display, LC_ALL="C.UTF-8")
                measure([args.linux], env, watcher if use_x else None, None)  # warm the page cache
                samples = [measure([args.linux], env, watcher if use_x else None, None) for _ in range(args.runs)]
                results["window"].append(summarise("Linux, Qt %s" % platform_name, samples))
                print(results["window"][-1], file=sys.stderr, flush=True)
        runnable = args.exe and os.path.exists(args.exe) and shutil.which("wine")
        how = ""
        if runnable and pe_machine(args.exe) == "win32":
            try:
                how = ", 32-bit " + prepare_32bit()
            except RuntimeError as e:
                results["window"].append({"build": "Windows (win32), under Wine", "error": str(e)})
                runnable = False
        if runnable:
            arch = pe_machine(args.exe)
            # Wine's default 64-bit prefix for either build, as the tests run them.
            prefix = os.path.abspath(args.wine_prefix or os.path.join(tempfile.gettempdir(), "quarn-bench-wine"))
            env, wine = wine_env(prefix, "win64", xvfb.display)
            if arch == "win32":
                # Wine's 32-bit loader runs the program in its own process, where the
                # 64-bit one would hand it to a new process outside this one's children.
                wine = "/usr/lib/wine/wine"
            # Prepare the prefix the way the tests do, and keep a wineserver running.
            subprocess.run([os.path.join(SOURCE, "scripts", "win32-prefix.sh"), prefix, "win64"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
            subprocess.Popen(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True).wait(timeout=60)
            name = os.path.basename(args.exe)
            try:
                measure([wine, args.exe], env, watcher, name)  # warm-up
                samples = [measure([wine, args.exe], env, watcher, name) for _ in range(args.runs)]
                results["window"].append(summarise("Windows (%s%s), under Wine, wineserver running" % (arch, how), samples))
                print(results["window"][-1], file=sys.stderr, flush=True)
            except RuntimeError as e:
                results["window"].append({"build": "Windows (%s), under Wine" % arch, "error": str(e)})
                print("Wine run failed:", e, file=sys.stderr, flush=True)
            subprocess.run([os.path.join(SOURCE, "scripts", "win32-prefix.sh"), prefix, "win64", "--stop"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        watcher.close()
    finally:
        xvfb.stop()

    exe_strip = None
    if args.exe and os.path.exists(args.exe):
        exe_strip = "x86_64-w64-mingw32-strip" if pe_machine(args.exe) == "win64" else "i686-w64-mingw32-strip"
    results["sizes"] = sizes([("quarn-resolve", args.resolver, "strip"), ("GetQuarnMusicFile (Linux)", args.linux, "strip"),
                              ("GetQuarnMusicFile.exe", args.exe, exe_strip)])
    lines = ["| window | shown ms (X map) | shown and idle ms | peak RSS MB | runs |", "|---|---:|---:|---:|---:|"]
    for w in results["window"]:
        if "error" in w:
            lines.append("| %s | not measured: %s | | | |" % (w["build"], w["error"]))
            continue
        lines.append("| %s | %s | %.0f | %.1f | %d |" % (w["build"], "%.0f" % w["shown_ms"] if w["shown_ms"] else "-",
                                                       w["idle_ms"], w["rss_mb"], w["runs"]))
    lines += ["", "| executable | bytes | stripped |", "|---|---:|---:|"]
    for s in results["sizes"]:
        lines.append("| %s | %d | %s |" % (s["file"], s["bytes"], s["stripped"] if s["stripped"] else "-"))
    text = "\n".join(lines) + "\n"
    print(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
