#!/usr/bin/env python3
"""GetQuarnMusicFile on X under a real window manager (openbox, in its own Xvfb): the
frame the manager gives the window and where it puts the error box.

The test input plugin drives the program and stops at two points, the idle window and
the open error box, while this script reads what the window manager sees (xprop,
xwininfo). Every wait is bounded; a missing tool fails the test.

Usage: window_manager_test.py --program PATH --driver-plugins DIR --desktop-file PATH
                              [--lsan-suppressions FILE]
"""

import argparse
import configparser
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from x_session import WAIT_SECONDS, Checks, Failure, end, start_display, wait_for

CAPTION = "获取Quarn音乐文件：By Orvik Peldra"
SCREEN = (1024, 768)
# A window manager on a loaded machine may take this long to settle; only a fault uses it up.
SETTLE_SECONDS = 30
TOOLS = {"Xvfb": "xvfb", "openbox": "openbox", "xprop": "x11-utils", "xwininfo": "x11-utils"}


class Display:
    """An X client's view of one display, through xprop and xwininfo."""

    def __init__(self, name):
        self.env = dict(os.environ, DISPLAY=name, LC_ALL="C.UTF-8")

    def _run(self, *argv):
        """The tool's output, or "" when it failed or took too long (the caller's
        deadline decides whether that is a failure)."""
        try:
            result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            return ""
        return result.stdout if result.returncode == 0 else ""

    def raw(self, window, name, format_):
        """The property's value as xprop prints it; None when it is not set."""
        where = ["-root"] if window is None else ["-id", str(window)]
        out = self._run("xprop", *where, "-notype", "-f", name, format_, " = $0+", name)
        match = re.match(re.escape(name) + r"\s*=\s*(.*)", out.strip(), re.S)
        return match.group(1) if match else None

    def prop(self, window, name, format_="32c"):
        """The property's items; [] when it is not set or still empty (a window manager
        that is starting sets _NET_CLIENT_LIST before it has any client)."""
        value = self.raw(window, name, format_)
        # A list the window manager is still writing reads as empty, not as one empty item.
        return [] if value is None else [v.strip().strip('"') for v in value.split(",") if v.strip()]

    def _numbers(self, window, name, format_, base):
        """The items as numbers; [] while any item is not one yet, as callers wait
        for a value rather than read a half-set one."""
        try:
            return [int(v, base) for v in self.prop(window, name, format_)]
        except ValueError:
            return []

    def ints(self, window, name):
        return self._numbers(window, name, "32c", 0)

    def windows(self, window, name):
        return self._numbers(window, name, "32x", 16)

    def atoms(self, window, name):
        return set(self.prop(window, name, "32a"))

    def text(self, window, name):
        value = self.raw(window, name, "8u")
        return None if value is None else value.strip().strip('"')

    def wm_class(self, window):
        return self.prop(window, "WM_CLASS", "8s")

    def size_hints(self, window):
        out = self._run("xprop", "-id", str(window), "WM_NORMAL_HINTS")
        hints = {}
        for key, w, h in re.findall(r"program specified (minimum|maximum) size: (\d+) by (\d+)", out):
            hints[key] = (int(w), int(h))
        return hints

    def client_rect(self, window):
        out = self._run("xwininfo", "-id", str(window))
        fields = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)", out, re.M))
        if len(fields) != 4:
            raise Failure(f"xwininfo could not read window {window:#x}")
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def frame_extents(self, window):
        extents = self.ints(window, "_NET_FRAME_EXTENTS")
        if len(extents) != 4:
            raise Failure(f"window {window:#x} has no frame extents")
        return extents  # left, right, top, bottom

    def frame_rect(self, window):
        x, y, w, h = self.client_rect(window)
        left, right, top, bottom = self.frame_extents(window)
        return (x - left, y - top, w + left + right, h + top + bottom)


def icon_sizes(values):
    """(width, height) of every image in a _NET_WM_ICON value."""
    sizes, i = [], 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        if w <= 0 or h <= 0:
            break
        sizes.append((w, h))
        i += 2 + w * h
    return sizes


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah


def check_main_window(display, window, startup_wm_class, checks):
    checks.expect(display.text(window, "_NET_WM_NAME") == CAPTION,
                  f"caption {display.text(window, '_NET_WM_NAME')!r}, expected {CAPTION!r}")
    wm_class = display.wm_class(window)
    checks.expect(wm_class[-1:] == [startup_wm_class],
                  f"WM_CLASS {wm_class}, the desktop entry expects {startup_wm_class!r}")
    sizes = icon_sizes(display.ints(window, "_NET_WM_ICON"))
    checks.expect((16, 16) in sizes and any(w >= 32 for w, _ in sizes),
                  f"icon images {sizes}: the title bar needs 16 px and the switcher 32 px or more")

    left, right, top, bottom = display.frame_extents(window)
    checks.expect(top > bottom, f"no title bar: frame extents {left, right, top, bottom}")
    checks.expect("_NET_WM_WINDOW_TYPE_NORMAL" in display.atoms(window, "_NET_WM_WINDOW_TYPE"),
                  "not a normal top-level window")
    checks.expect("_NET_WM_STATE_SKIP_TASKBAR" not in display.atoms(window, "_NET_WM_STATE"),
                  "the window asks to stay off the taskbar")

    actions = display.atoms(window, "_NET_WM_ALLOWED_ACTIONS")
    for wanted in ("_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE"):
        checks.expect(wanted in actions, f"the window manager does not offer {wanted}: {sorted(actions)}")
    for unwanted in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"):
        checks.expect(unwanted not in actions, f"the window manager offers {unwanted}")

    _, _, width, height = display.client_rect(window)
    hints = display.size_hints(window)
    checks.expect(hints.get("minimum") == (width, height) == hints.get("maximum"),
                  f"size {width}x{height} is not fixed: hints {hints}")

    work = display.ints(None, "_NET_WORKAREA")[:4]
    frame = display.frame_rect(window)
    checks.expect(inside(frame, work), f"frame {frame} is not inside the work area {work}")
    dx = (frame[0] + frame[2] / 2) - (work[0] + work[2] / 2)
    dy = (frame[1] + frame[3] / 2) - (work[1] + work[3] / 2)
    checks.expect(abs(dx) <= 1 and abs(dy) <= 1,
                  f"frame {frame} is not centred in the work area {work}: off by {dx:+}, {dy:+}")


def check_error_box(display, main, box, checks):
    checks.expect(display.windows(box, "WM_TRANSIENT_FOR") == [main], "the error box is not owned by the window")
    stacking = display.windows(None, "_NET_CLIENT_LIST_STACKING")
    checks.expect(main in stacking and box in stacking and stacking.index(box) > stacking.index(main),
                  f"the error box is not above the window: stacking {[hex(w) for w in stacking]}")
    checks.expect(display.windows(None, "_NET_ACTIVE_WINDOW") == [box], "the error box is not the active window")
    work = display.ints(None, "_NET_WORKAREA")[:4]
    frame = display.frame_rect(box)
    checks.expect(inside(frame, work), f"the error box's frame {frame} is not inside the work area {work}")
    mx, my, mw, mh = display.frame_rect(main)
    cx, cy = frame[0] + frame[2] / 2, frame[1] + frame[3] / 2
    checks.expect(mx <= cx <= mx + mw and my <= cy <= my + mh, "the error box is not over the window")


def managed(display, count):
    """The managed windows once there are count of them, all framed; else None."""
    clients = display.windows(None, "_NET_CLIENT_LIST")
    if len(clients) != count or any(len(display.ints(w, "_NET_FRAME_EXTENTS")) != 4 for w in clients):
        return None
    return clients


def settled(check, checks, seconds=SETTLE_SECONDS):
    """Runs check until it passes or the window manager has had seconds to settle,
    and keeps the failures of the last run."""
    deadline = time.monotonic() + seconds
    while True:
        attempt = Checks()
        try:
            check(attempt)
        except Failure as error:
            attempt.failed.append(str(error))
        if not attempt.failed or time.monotonic() > deadline:
            checks.failed += attempt.failed
            return
        time.sleep(0.1)


def closed_port_url():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"http://127.0.0.1:{port}/track"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--driver-plugins", required=True)
    parser.add_argument("--desktop-file", required=True)
    parser.add_argument("--lsan-suppressions", help="for a sanitizer build of the program")
    args = parser.parse_args()

    missing = [f"{tool} (package {package})" for tool, package in TOOLS.items() if not shutil.which(tool)]
    if missing:
        print("cannot run: missing " + ", ".join(missing), file=sys.stderr)
        return 1
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(args.desktop_file, encoding="utf-8")
    startup_wm_class = entry["Desktop Entry"]["StartupWMClass"]

    processes = []
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="quarn-wm-") as work:
        try:
            name = start_display(work, processes, "%dx%dx24" % SCREEN)
            display = Display(name)
            env = dict(display.env, XDG_CONFIG_HOME=work, HOME=work)
            openbox_log = os.path.join(work, "openbox.log")
            openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=open(openbox_log, "w"))
            processes.append(openbox)

            def openbox_up():
                if openbox.poll() is not None:
                    raise Failure(f"openbox exited with {openbox.returncode}: {open(openbox_log).read()}")
                return display.windows(None, "_NET_SUPPORTING_WM_CHECK")
            check = wait_for("openbox", openbox_up)[0]
            wait_for("openbox's name", lambda: display.text(check, "_NET_WM_NAME") == "Openbox")

            out = os.path.join(work, "driver.out")
            program = subprocess.Popen([args.program], env=dict(
                env, QT_QPA_PLATFORM="xcb", QT_PLUGIN_PATH=args.driver_plugins, QT_QPA_GENERIC_PLUGINS="quarnuidriver",
                QUARN_DRIVER_STEPS=f"shot=idle|url={closed_port_url()}|boxshot=error|click|escape",
                QUARN_DRIVER_OUT=out, QUARN_DRIVER_SYNC_DIR=work, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1",
                LSAN_OPTIONS=f"suppressions={args.lsan_suppressions}:print_suppressions=0" if args.lsan_suppressions else ""))
            processes.append(program)

            def reached(name):
                def probe():
                    if program.poll() is not None:
                        raise Failure(f"GetQuarnMusicFile exited with {program.returncode} before '{name}'")
                    return os.path.exists(out) and f"shot\t{name}\n" in open(out, encoding="utf-8").read()
                wait_for(f"the driver's '{name}'", probe)

            # The program reports a window shown before the manager has framed it.
            reached("idle")
            main_window = wait_for("the window to be managed", lambda: managed(display, 1))[0]
            settled(lambda c: check_main_window(display, main_window, startup_wm_class, c), checks)
            open(os.path.join(work, "idle.done"), "w").close()

            reached("error")
            box = [w for w in wait_for("the error box to be managed", lambda: managed(display, 2)) if w != main_window]
            if len(box) != 1:
                raise Failure(f"the error box is not a new window: {box}")
            settled(lambda c: check_error_box(display, main_window, box[0], c), checks)
            open(os.path.join(work, "error.done"), "w").close()

            status = program.wait(timeout=WAIT_SECONDS)
            checks.expect(status == 0, f"GetQuarnMusicFile exited with {status}")
        except (Failure, subprocess.TimeoutExpired) as error:
            checks.failed.append(str(error))
        finally:
            end(processes)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
