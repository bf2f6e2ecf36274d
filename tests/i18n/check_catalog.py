#!/usr/bin/env python3
"""Checks the message catalogs against the sources: every Chinese text the command line
and the framework core print has a translation in each po/LANG.po, no catalog keeps a
text the sources no longer have, and each translation keeps the %N arguments of its
source.

Usage: check_catalog.py SOURCE-ROOT
"""

import pathlib
import re
import sys

# Where the texts live: the framework core, its POSIX and Windows backends (not the
# window's, which Qt's translations serve), the downloads and the command line.
SOURCE_GLOBS = ["src/framework/*.cpp", "src/framework/*.inc", "src/framework/posix/*.cpp",
                "src/framework/win32/*.cpp", "src/download/*.cpp", "src/cli/*.cpp"]
CJK = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")
# Plain C string literals (not U"..."), adjacent ones joined as the compiler joins them.
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
LITERAL_RUN = re.compile(r'(?<![\w])"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*')


def unescape(text):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def source_texts(root):
    texts = set()
    for pattern in SOURCE_GLOBS:
        for path in sorted(root.glob(pattern)):
            code = path.read_text(encoding="utf-8")
            code = re.sub(r"^\s*//.*$", "", code, flags=re.M)
            for run in LITERAL_RUN.finditer(code):
                text = "".join(unescape(part) for part in LITERAL.findall(run.group(0)))
                if CJK.search(text):
                    texts.add(text)
    return texts


def po_entries(path):
    """msgid -> msgstr of a .po file (no plurals, no contexts)."""
    entries = {}
    current = None
    key = None
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line.startswith("#") or not line:
            continue
        match = re.match(r'(msgid|msgstr) "(.*)"$', line)
        if match:
            key = match.group(1)
            if key == "msgid":
                current = {"msgid": "", "msgstr": ""}
            current[key] = unescape(match.group(2))
            if key == "msgstr":
                entries[current["msgid"]] = current
        elif line.startswith('"') and current is not None:
            current[key] += unescape(line[1:-1])
    return {entry["msgid"]: entry["msgstr"] for entry in entries.values() if entry["msgid"]}


def main():
    root = pathlib.Path(sys.argv[1])
    texts = source_texts(root)
    failures = []
    if not texts:
        failures.append("found no Chinese texts in the sources")
    catalogs = sorted((root / "po").glob("*.po"))
    if not catalogs:
        failures.append("found no catalogs in po/")
    for catalog in catalogs:
        entries = po_entries(catalog)
        for text in sorted(texts - entries.keys()):
            failures.append(f"{catalog.name} has no translation of {text!r}")
        for text in sorted(entries.keys() - texts):
            failures.append(f"{catalog.name} translates {text!r}, which no source has")
        for text, translation in sorted(entries.items()):
            if text in texts and not translation:
                failures.append(f"{catalog.name} leaves {text!r} untranslated")
            if sorted(re.findall(r"%\d", text)) != sorted(re.findall(r"%\d", translation)):
                failures.append(f"{catalog.name}: the arguments of {text!r} differ in {translation!r}")
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
