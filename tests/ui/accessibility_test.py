#!/usr/bin/env python3
"""GetQuarnMusicFile as a screen reader meets it: the real program on X (its own Xvfb),
read and driven through AT-SPI with pyatspi over a private D-Bus session and
accessibility bus, once per locale in the table below.

For each locale: the window's title, labels and button in that language; each edit
box named after its label, labelled by it (and the label the label for the box); the
page URL typed into the first box and the button pressed through the accessibility
interfaces; the link read from the second box, announced by a text-changed event; and a
missing file's error box in the same language. Every wait is bounded; a missing tool or
module fails the test.

With --build, the program is also installed from that build tree into a scratch
prefix and run from there under an English and a Chinese locale: the package's layout,
where the translations are found from the program's folder.

Usage: accessibility_test.py --program PATH [--build DIR [--cmake PATH]]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from x_session import Checks, Failure, end, start_display, wait_for

SCREEN = "1024x768x24"
TOOLS = {"Xvfb": "xvfb", "dbus-daemon": "dbus-daemon"}
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"  # at-spi2-core

CHINESE = {
    "title": "获取Quarn音乐文件：By Orvik Peldra",
    "labels": ["网页URL：", "音乐URL："],
    "names": ["网页URL", "音乐URL"],
    "button": "读取URL",
    "not_found": "没有找到 {}。",
}
ENGLISH = {
    "title": "Get Quarn Music File: By Orvik Peldra",
    "labels": ["Page:", "Music:"],
    "names": ["Page", "Music"],
    "button": "Read URL",
    "not_found": "{} was not found.",
}
# (what the case shows, the locale variables, the edition expected)
LOCALES = [
    ("a Chinese locale", {"LANG": "zh_CN.UTF-8"}, CHINESE),
    ("an English locale", {"LANG": "en_US.UTF-8"}, ENGLISH),
    ("LC_MESSAGES over LANG", {"LANG": "zh_CN.UTF-8", "LC_MESSAGES": "en_GB.UTF-8"}, ENGLISH),
    ("LC_ALL over LC_MESSAGES", {"LC_ALL": "zh_CN.UTF-8", "LC_MESSAGES": "en_US.UTF-8"}, CHINESE),
    ("LANGUAGE's first language the program has", {"LANG": "zh_CN.UTF-8", "LANGUAGE": "fr:en:zh"}, ENGLISH),
    ("Chinese first in LANGUAGE", {"LANG": "en_US.UTF-8", "LANGUAGE": "zh_TW:en"}, CHINESE),
    ("the C locale, which asks for no language", {"LANG": "C", "LANGUAGE": "en"}, CHINESE),
    ("a language the program does not have", {"LANG": "de_DE.UTF-8"}, CHINESE),
]
LINK = "http://media.quarn.example/djmusic/abc/123.mp4"
PAGE = b'<html>\n<script>player({file: "abc/123", autostart: true});</script>\n'


def start_bus(work, processes):
    """A private D-Bus session; its address."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, stderr=open(os.path.join(work, "dbus.log"), "w"), text=True)
    processes.append(bus)
    address = bus.stdout.readline().strip()  # printed once the bus takes clients
    if not address:
        raise Failure("dbus-daemon did not start (see dbus.log)")
    return address


def children(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield child


def descendants(node):
    for child in children(node):
        yield child
        yield from descendants(child)


def relation_targets(node, relation_type):
    return [relation.getTarget(i) for relation in node.getRelationSet()
            if relation.getRelationType() == relation_type for i in range(relation.getNTargets())]


def check_locale(pyatspi, GLib, program, env, work, name, variables, edition, checks):
    """One run of the program under the locale variables."""
    context = GLib.MainContext.default()

    def pump():
        while context.pending():
            context.iteration(False)

    inserted = []

    def on_insert(event):
        if event.source is not None and event.source.getRoleName() == "text":
            inserted.append((event.source, event.any_data))

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    app_env = {k: v for k, v in env.items() if k not in ("LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    app_env.update(variables)
    process = subprocess.Popen([program], env=app_env, stderr=open(os.path.join(work, "program.log"), "a"))
    try:
        def application():
            if process.poll() is not None:
                raise Failure(f"GetQuarnMusicFile exited with {process.returncode}")
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                if app.name == "GetQuarnMusicFile" and app.get_process_id() == process.pid:
                    windows = [w for w in children(app) if w.getRoleName() == "dialog"]
                    if windows and len(list(children(windows[0]))) == 5:
                        return windows[0]
            return None
        window = wait_for("the window on the accessibility bus", application, pump=pump)
        checks.expect(window.name == edition["title"], f"{name}: title {window.name!r}")
        nodes = list(children(window))
        roles = [n.getRoleName() for n in nodes]
        if roles != ["text", "label", "text", "label", "push button"]:
            raise Failure(f"{name}: the window's children are {roles}")
        boxes, labels, button = [nodes[0], nodes[2]], [nodes[1], nodes[3]], nodes[4]
        for box, label, label_text, box_name in zip(boxes, labels, edition["labels"], edition["names"]):
            checks.expect(label.name == label_text, f"{name}: label {label.name!r}, expected {label_text!r}")
            checks.expect(box.name == box_name, f"{name}: box named {box.name!r}, expected {box_name!r}")
            checks.expect(relation_targets(box, pyatspi.RELATION_LABELLED_BY) == [label],
                          f"{name}: box {box_name!r} is not labelled by its label")
            checks.expect(relation_targets(label, pyatspi.RELATION_LABEL_FOR) == [box],
                          f"{name}: label {label_text!r} is not the label for its box")
        checks.expect(button.name == edition["button"], f"{name}: button {button.name!r}")

        # A page read through the interfaces a screen reader uses: type, press, hear, read.
        page = os.path.join(work, "track.html")
        with open(page, "wb") as f:
            f.write(PAGE)
        boxes[0].queryEditableText().setTextContents("file://" + page)
        inserted.clear()
        action = button.queryAction()
        if action.getName(0) not in ("press", "Press"):
            raise Failure(f"{name}: the button's first action is {action.getName(0)!r}")
        action.doAction(0)
        media = boxes[1].queryText()
        wait_for("the link in the second box", lambda: media.getText(0, -1) == LINK, pump=pump)
        wait_for("the link's text-changed event", lambda: any(
            source == boxes[1] and text == LINK for source, text in inserted), pump=pump)

        # A missing file: the error box, in the window's language.
        missing = os.path.join(work, "missing.html")
        boxes[0].queryEditableText().setTextContents("file://" + missing)
        button.queryAction().doAction(0)
        expected = edition["not_found"].format(missing)

        def error_text():
            desktop = pyatspi.Registry.getDesktop(0)
            for app in children(desktop):
                if app.get_process_id() == process.pid:
                    for node in descendants(app):
                        if node.getRoleName() == "label" and missing in (node.name or ""):
                            return node.name
            return None
        shown = wait_for("the error box", error_text, pump=pump)
        checks.expect(shown == expected, f"{name}: error box says {shown!r}, expected {expected!r}")
    finally:
        pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
        end([process])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--build", help="a build tree to install and run the installed program from")
    parser.add_argument("--cmake", default="cmake", help="the cmake that installs it")
    args = parser.parse_args()

    missing = [f"{tool} (package {package})" for tool, package in TOOLS.items() if not shutil.which(tool)]
    if not os.access(BUS_LAUNCHER, os.X_OK):
        missing.append(f"{BUS_LAUNCHER} (package at-spi2-core)")
    if missing:
        print("cannot run: missing " + ", ".join(missing), file=sys.stderr)
        return 1

    processes = []
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="quarn-a11y-") as work:
        try:
            address = start_bus(work, processes)
            display = start_display(work, processes, SCREEN)
            env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=display, HOME=work,
                       XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work, QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
            launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                        stderr=open(os.path.join(work, "a11y-bus.log"), "w"))
            processes.append(launcher)
            # pyatspi finds the buses through the environment when it is first imported.
            os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=display)
            try:
                import pyatspi
                from gi.repository import GLib
            except ImportError as error:
                raise Failure(f"cannot run: {error} (package python3-pyatspi)")
            for name, variables, edition in LOCALES:
                check_locale(pyatspi, GLib, args.program, env, work, name, variables, edition, checks)
            if args.build:
                prefix = os.path.join(work, "installed")
                subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], check=True,
                               stdout=subprocess.DEVNULL)
                installed = os.path.join(prefix, "bin", "GetQuarnMusicFile")
                for name, variables, edition in LOCALES[:2]:
                    check_locale(pyatspi, GLib, installed, env, work, name + ", installed", variables, edition,
                                 checks)
        except (Failure, subprocess.CalledProcessError) as error:
            checks.failed.append(str(error))
        finally:
            end(processes)
    return checks.report()


if __name__ == "__main__":
    sys.exit(main())
