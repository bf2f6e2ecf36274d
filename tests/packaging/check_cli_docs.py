#!/usr/bin/env python3
"""Checks quarn-resolve's manual page and bash completion against the program: every
option that `quarn-resolve --help` lists is documented and completed, and the
completion, run by bash itself, offers what it should.

Usage: check_cli_docs.py --resolver PATH --man PAGE --completion FILE
"""

import argparse
import re
import subprocess
import sys

# (command line up to the cursor, as bash splits it; completions expected, in order)
COMPLETION_CASES = [
    (["quarn-resolve", "--j"], ["--json", "--jobs"]),
    (["quarn-resolve", "--code-page", "9"], ["936", "950", "949", "932"]),
    (["quarn-resolve", "--code-page", "=", ""], ["936", "950", "949", "932", "1361", "65001", "1252", "20127"]),
    (["quarn-resolve", "--code-page", "=", "6"], ["65001"]),
    (["quarn-resolve", "--jobs", ""], []),
    (["quarn-resolve", "--download", "--progress", "l"], ["lines"]),
    (["quarn-resolve", "--download", "--progress", "=", ""], ["auto", "bar", "lines", "none"]),
    (["quarn-resolve", "--download", "--limit-rate", ""], []),
    (["quarn-resolve", "--json", "--", "--j"], []),
    (["quarn-resolve", "https://music.example/t", ""], []),
]


def help_options(resolver):
    text = subprocess.run([resolver, "--help"], check=True, capture_output=True, text=True).stdout
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))


def man_options(page):
    # In the page's source a dash in an option is written \-.
    text = open(page, encoding="utf-8").read().replace("\\-", "-")
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))


def complete(completion, words):
    """What the completion function offers for words, the last being the one under the cursor."""
    script = (f'source "{completion}"\n'
              'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()\n'
              'complete -p quarn-resolve >/dev/null || exit 3\n'
              '_quarn_resolve quarn-resolve "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
              'printf "%s\\n" "${COMPREPLY[@]}"\n')
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash"] + words,
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"the completion failed for {words}: {result.stderr}")
    return [line for line in result.stdout.splitlines() if line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resolver", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()

    failures = []
    options = help_options(args.resolver)
    if not options:
        failures.append("quarn-resolve --help lists no options")
    undocumented = options - man_options(args.man)
    if undocumented:
        failures.append(f"the manual page does not document {sorted(undocumented)}")
    offered = set(complete(args.completion, ["quarn-resolve", "--"]))
    if offered != options:
        failures.append(f"the completion offers {sorted(offered)}, the program has {sorted(options)}")
    for words, expected in COMPLETION_CASES:
        try:
            got = complete(args.completion, words)
        except AssertionError as error:
            failures.append(str(error))
            continue
        if got != expected:
            failures.append(f"completing {' '.join(words)!r}: {got}, expected {expected}")

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
