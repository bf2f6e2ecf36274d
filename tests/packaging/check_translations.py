#!/usr/bin/env python3
"""Checks the Linux build's English against the English edition that the Windows build
compiles into its satellite libraries from the sources, each a Chinese text with its
English: the main window's template (DLG_TEXT in res/MainDialog.inc) against the Qt
translation (a .ts file: every text translated, finished, to exactly that text, and
nothing else in the file), and the framework's messages (AFX_STRING in
src/framework/FrameworkStrings.inc) against the message catalog (po/en.po).

Usage: check_translations.py --ts FILE --po FILE --template MainDialog.inc --strings FrameworkStrings.inc
"""

import argparse
import re
import sys
from xml.etree import ElementTree

# The context the Qt backend looks the template's texts up in (src/framework/qt/QtTranslations.cpp).
TEMPLATE_CONTEXT = "DialogTemplate"
QUOTED = r'"((?:[^"\\]|\\.)*)"'


def pairs(path, pattern):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = re.findall(pattern, text)
    if not found:
        raise SystemExit(f"{path}: no texts found")
    return dict(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ts", required=True)
    parser.add_argument("--po", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("--strings", required=True)
    args = parser.parse_args()

    expected = {TEMPLATE_CONTEXT: pairs(args.template, rf"DLG_TEXT\({QUOTED}, {QUOTED}\)")}
    failures = []
    catalog = pairs(args.po, rf'msgid {QUOTED}\nmsgstr {QUOTED}')
    for source, english in pairs(args.strings, rf"AFX_STRING\(0x[0-9A-Fa-f]+, {QUOTED}, {QUOTED}\)").items():
        if catalog.get(source) != english:
            failures.append(f"{args.po}: {source!r} reads {catalog.get(source)!r}, the Windows edition {english!r}")
    root = ElementTree.parse(args.ts).getroot()
    if root.get("sourcelanguage") != "zh_CN" or root.get("language") != "en":
        failures.append(f"languages {root.get('sourcelanguage')} to {root.get('language')}, not zh_CN to en")
    seen = {context: set() for context in expected}
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source")
            translation = message.find("translation")
            if name not in expected or source not in expected[name]:
                failures.append(f"{name}: {source!r} is no text of the sources")
                continue
            seen[name].add(source)
            if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
                failures.append(f"{name}: {source!r} has no finished translation")
            elif translation.text != expected[name][source]:
                failures.append(f"{name}: {source!r} reads {translation.text!r}, the sources "
                                f"{expected[name][source]!r}")
    for name, texts in expected.items():
        for source in sorted(set(texts) - seen[name]):
            failures.append(f"{name}: {source!r} is not translated")

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
