#!/usr/bin/env python3
"""Builds the .deb with CPack and checks what a user would get from installing it: the
package fields, the executables, and a desktop entry whose command, icon and metainfo
all resolve inside the package.

Usage: check_deb.py --cpack CPACK --config CPackConfig.cmake --work DIR
                    [--exe NAME ...] [--icon-size N ...] [--desktop-file-validate PATH]
"""

import argparse
import configparser
import glob
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

PACKAGE = "getquarnmusicfile"
VERSION = "1.0.0.1"
DESKTOP = "usr/share/applications/GetQuarnMusicFile.desktop"
METAINFO = "usr/share/metainfo/example.quarn.GetQuarnMusicFile.metainfo.xml"


class PackageError(Exception):
    pass


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def build_package(cpack, config, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    result = subprocess.run([cpack, "-G", "DEB", "--config", config, "-B", work],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise PackageError("cpack failed:\n" + result.stdout + result.stderr)
    debs = glob.glob(os.path.join(work, "*.deb"))
    if len(debs) != 1:
        raise PackageError(f"cpack made {len(debs)} .deb files")
    return debs[0]


def check_fields(deb, exes):
    fields = {name: run("dpkg-deb", "-f", deb, name).strip()
              for name in ("Package", "Version", "Maintainer", "Depends")}
    if fields["Package"] != PACKAGE or fields["Version"] != VERSION:
        raise PackageError(f"package {fields['Package']} {fields['Version']}")
    if not fields["Maintainer"]:
        raise PackageError("no maintainer")
    # dpkg-shlibdeps fills Depends from the libraries the executables link.
    if exes and not re.search(r"\blibc6\b", fields["Depends"]):
        raise PackageError(f"Depends lacks the C library: {fields['Depends']!r}")


def check_tree(root, exes, icon_sizes, validate):
    def need(path):
        if not os.path.isfile(os.path.join(root, path)):
            raise PackageError(f"{path} is not in the package")

    for exe in exes:
        need(f"usr/bin/{exe}")
        if not os.access(os.path.join(root, "usr/bin", exe), os.X_OK):
            raise PackageError(f"usr/bin/{exe} is not executable")
    for size in icon_sizes:
        need(f"usr/share/icons/hicolor/{size}x{size}/apps/GetQuarnMusicFile.png")
    need("usr/share/icons/hicolor/scalable/apps/GetQuarnMusicFile.svg")
    need(DESKTOP)
    need(METAINFO)

    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(os.path.join(root, DESKTOP), encoding="utf-8")
    section = entry["Desktop Entry"]
    icon = section["Icon"]
    if not glob.glob(os.path.join(root, "usr/share/icons/hicolor/*/apps", icon + ".*")):
        raise PackageError(f"the desktop entry's icon {icon} is not installed")
    command = section["Exec"].split()[0]
    if "GetQuarnMusicFile" in exes and not os.path.isfile(os.path.join(root, "usr/bin", command)):
        raise PackageError(f"the desktop entry runs {command}, which is not installed")
    if validate:
        run(validate, os.path.join(root, DESKTOP))

    component = ElementTree.parse(os.path.join(root, METAINFO)).getroot()
    launchable = component.findtext("launchable[@type='desktop-id']")
    if launchable != os.path.basename(DESKTOP):
        raise PackageError(f"the metainfo launches {launchable}")
    binaries = {b.text for b in component.iterfind("provides/binary")}
    if not set(exes) <= binaries:
        raise PackageError(f"the metainfo does not list {sorted(set(exes) - binaries)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--exe", action="append", default=[])
    parser.add_argument("--icon-size", action="append", default=[])
    parser.add_argument("--desktop-file-validate")
    args = parser.parse_args()
    try:
        deb = build_package(args.cpack, args.config, args.work)
        check_fields(deb, args.exe)
        root = os.path.join(args.work, "root")
        run("dpkg-deb", "-x", deb, root)
        check_tree(root, args.exe, args.icon_size, args.desktop_file_validate)
    except (PackageError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", "") or ""
        print(f"{error}\n{detail}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
