#!/usr/bin/env python3
"""Checks that the Windows packages' third-party notices and the Debian package's
copyright file name the same holders for what both builds of quarn-resolve compile in
(CLI11, JSON for Modern C++, GCC's runtime): a library added to one and not the other
fails here.

Usage: check_notices.py --copyright debian/copyright --notices res/win32/THIRD-PARTY-NOTICES.txt
"""
import argparse
import re
import sys


def compiled_in_holders(copyright_text):
    """(years, holder) of the header paragraph, which names the holders of everything the
    programs hold, the project's own left out."""
    header = copyright_text.split("\n\n", 1)[0] + "\n"
    field = re.search(r"^Copyright: (.*?)\n(?=\S)", header, re.M | re.S).group(1)
    holders = []
    for line in field.splitlines():
        years, holder = line.strip().split(" ", 1)
        if "GetQuarnMusicFile" not in holder:
            holders.append((years, holder))
    return holders


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--copyright", required=True)
    parser.add_argument("--notices", required=True)
    args = parser.parse_args()
    notices = open(args.notices, encoding="ascii").read().splitlines()
    missing = []
    for years, holder in compiled_in_holders(open(args.copyright, encoding="utf-8").read()):
        name = " ".join(holder.replace(",", "").split()[:2])  # "Niels Lohmann", "University of"
        if not any(years in line and name in line.replace(",", "") for line in notices):
            missing.append(f"{years} {holder}")
    for line in missing:
        print(f"check_notices.py: {args.notices} lacks: {line}", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
