#!/usr/bin/env python3
"""Checks what a user would get from installing the .deb that Debian's tools build from
debian/: the package fields, the executables, a desktop entry whose command, icon and
metainfo all resolve inside the package, and the files Debian asks for (copyright,
changelog, manual pages, completion, message catalog). lintian's verdict is the debian
stage's own (scripts/debian-test.sh).

Usage: check_deb.py --deb FILE --work DIR [--exe NAME ...] [--icon-size N ...]
                    [--desktop-file-validate PATH]
"""

import argparse
import configparser
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

PACKAGE = "getquarnmusicfile"
VERSION = "1.0.0.1"  # upstream's; the package's adds the Debian revision
DEBIAN_VERSION = VERSION + "-1"
DESKTOP = "usr/share/applications/GetQuarnMusicFile.desktop"
METAINFO = "usr/share/metainfo/com.example.quarn.getquarnmusicfile.metainfo.xml"
DOC_DIR = f"usr/share/doc/{PACKAGE}"
# The window's English texts, where the program looks from usr/bin.
TRANSLATION = f"usr/share/{PACKAGE}/translations/GetQuarnMusicFile_en.qm"


class PackageError(Exception):
    pass


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def check_fields(deb, exes):
    fields = {name: run("dpkg-deb", "-f", deb, name).strip()
              for name in ("Package", "Version", "Maintainer", "Depends", "Description")}
    if fields["Package"] != PACKAGE or fields["Version"] != DEBIAN_VERSION:
        raise PackageError(f"package {fields['Package']} {fields['Version']}")
    if not fields["Maintainer"]:
        raise PackageError("no maintainer")
    # dpkg-shlibdeps fills Depends from the libraries the executables link.
    if exes and not re.search(r"\blibc6\b", fields["Depends"]):
        raise PackageError(f"Depends lacks the C library: {fields['Depends']!r}")
    # The window's standard buttons speak the user's language through Qt's translations.
    if "GetQuarnMusicFile" in exes and not re.search(r"\bqt6-translations-l10n\b", fields["Depends"]):
        raise PackageError(f"Depends lacks Qt's translations: {fields['Depends']!r}")
    summary, _, extended = fields["Description"].partition("\n")
    if not extended.strip():
        raise PackageError("the description has no extended part")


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
    if "GetQuarnMusicFile" in exes:
        need(TRANSLATION)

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


def check_debian_files(root, exes):
    def need(path):
        if not os.path.isfile(os.path.join(root, path)):
            raise PackageError(f"{path} is not in the package")

    need(f"{DOC_DIR}/copyright")
    with open(os.path.join(root, DOC_DIR, "copyright"), encoding="utf-8") as f:
        if not f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
            raise PackageError("the copyright file is not in the machine-readable format")
    need(f"{DOC_DIR}/changelog.Debian.gz")
    with gzip.open(os.path.join(root, DOC_DIR, "changelog.Debian.gz"), "rt", encoding="utf-8") as f:
        top = f.readline()
    if not top.startswith(f"{PACKAGE} ({DEBIAN_VERSION}) "):
        raise PackageError(f"the changelog's latest entry is {top.strip()!r}, the package {DEBIAN_VERSION}")
    for exe in exes:
        page = f"usr/share/man/man1/{exe}.1.gz"
        need(page)
        with gzip.open(os.path.join(root, page), "rt", encoding="utf-8") as f:
            title = f.readline()
        if not title.startswith(".TH ") or f"{VERSION}" not in title:
            raise PackageError(f"{page} is not of version {VERSION}: {title.strip()!r}")
    if "quarn-resolve" in exes:
        need("usr/share/bash-completion/completions/quarn-resolve")
        need("usr/share/zsh/vendor-completions/_quarn-resolve")
        need("usr/share/fish/vendor_completions.d/quarn-resolve.fish")
        catalog = "usr/share/locale/en/LC_MESSAGES/getquarnmusicfile.mo"
        need(catalog)
        with open(os.path.join(root, catalog), "rb") as f:
            if f.read(4) != b"\xde\x12\x04\x95":
                raise PackageError(f"{catalog} is not a compiled message catalog")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deb", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--exe", action="append", default=[])
    parser.add_argument("--icon-size", action="append", default=[])
    parser.add_argument("--desktop-file-validate")
    args = parser.parse_args()
    try:
        check_fields(args.deb, args.exe)
        root = os.path.join(args.work, "root")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        run("dpkg-deb", "-x", args.deb, root)
        check_tree(root, args.exe, args.icon_size, args.desktop_file_validate)
        check_debian_files(root, args.exe)
    except FileNotFoundError as error:
        print(f"cannot run {error.filename}: not installed (scripts/install-deps.sh debian)", file=sys.stderr)
        return 1
    except (PackageError, subprocess.CalledProcessError) as error:
        detail = getattr(error, "stderr", "") or ""
        print(f"{error}\n{detail}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
