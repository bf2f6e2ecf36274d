#!/usr/bin/env python3
"""Checks quarn-resolve's manual page and its bash, zsh and fish completions against the
program: every option that `quarn-resolve --help` lists is documented and completed, and
each completion, run by its own shell, offers what it should, folders whose names hold
spaces and other special characters included.

Usage: check_cli_docs.py --resolver PATH --man PAGE --completion FILE --zsh-completion FILE
                         --fish-completion FILE
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# (command line up to the cursor, as bash splits it; completions expected, in order)
COMPLETION_CASES = [
    (["quarn-resolve", "--j"], ["--json", "--jobs"]),
    (["quarn-resolve", "--code-page", "9"], ["936", "950", "949", "932"]),
    (["quarn-resolve", "--code-page", "=", ""], ["936", "950", "949", "932", "1361", "65001", "1252", "20127"]),
    (["quarn-resolve", "--code-page", "=", "6"], ["65001"]),
    (["quarn-resolve", "--jobs", ""], []),
    (["quarn-resolve", "--pro"], ["--proxy", "--progress"]),
    (["quarn-resolve", "--header", ""], []),
    (["quarn-resolve", "--proxy", ""], []),
    (["quarn-resolve", "--download", "--progress", "l"], ["lines"]),
    (["quarn-resolve", "--download", "--progress", "=", ""], ["auto", "bar", "lines", "none"]),
    (["quarn-resolve", "--download", "--limit-rate", ""], []),
    (["quarn-resolve", "--download", "--connections", ""], []),
    (["quarn-resolve", "--json", "--", "--j"], []),
    (["quarn-resolve", "https://music.example/t", ""], []),
]


# Folders the completions must offer whole, however a shell would split or expand them.
FOLDERS = ["My Music", "My Music [1] & more", "it's $HOME", "plain"]
WAIT_SECONDS = 30


def help_options(resolver):
    # The option names are the same in either language; the help is read as UTF-8.
    env = {**os.environ, "LC_ALL": "C.UTF-8"}
    text = subprocess.run([resolver, "--help"], check=True, capture_output=True, text=True, env=env).stdout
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


def type_into_shell(argv, setup, typed, cwd):
    """Runs an interactive shell on a pseudo-terminal, types setup and then typed (a
    command line with tabs, ended by Enter), and returns the words that the command
    got. setup defines quarn-resolve as a function that prints its words between < >,
    then END."""
    master, slave = pty.openpty()
    env = {"PATH": os.environ["PATH"], "TERM": "xterm", "HOME": cwd}
    shell = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env, start_new_session=True)
    os.close(slave)
    output = b""

    def read_until(done):
        nonlocal output
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline and not done(output):
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # EIO: the shell is gone
                    break
                if not chunk:
                    break
                output += chunk
        return done(output)

    try:
        os.write(master, setup.encode() + b"; echo READ''Y\n")
        if not read_until(lambda out: b"READY" in out):
            raise AssertionError(f"{argv[0]} did not start: {output[-300:]!r}")
        start = len(output)
        os.write(master, typed.encode())
        if not read_until(lambda out: b"\nEND" in out[start:]):
            raise AssertionError(f"{argv[0]} did not run {typed!r}: {output[start:][-300:]!r}")
        return [word.decode() for word in re.findall(rb"<([^>\r\n]*)>", output[start:])]
    finally:
        shell.kill()
        shell.wait()
        os.close(master)


SHOW_WORDS = "quarn-resolve() { printf '<%s>\\n' \"$@\"; echo END; }"

# (shell, what to type, the words quarn-resolve gets; a trailing slash of a folder counts
# either way, since shells differ in keeping it)
TYPED_CASES = [
    ("bash", "quarn-resolve --output-dir My\\ Music\\ [\t\n", ["--output-dir", "My Music [1] & more"]),
    ("bash", "quarn-resolve --output-dir it\t\n", ["--output-dir", "it's $HOME"]),
    ("bash", "quarn-resolve --output-dir=pl\t\n", ["--output-dir=plain"]),
    ("bash", "quarn-resolve --download --progress l\t\n", ["--download", "--progress", "lines"]),
    ("zsh", "quarn-resolve --output-dir My\\ Music\\ \\[\t\n", ["--output-dir", "My Music [1] & more"]),
    ("zsh", "quarn-resolve --output-dir it\t\n", ["--output-dir", "it's $HOME"]),
    ("zsh", "quarn-resolve --output-dir=pl\t\n", ["--output-dir=plain"]),
    ("zsh", "quarn-resolve --download --progress l\t\n", ["--download", "--progress", "lines"]),
    ("zsh", "quarn-resolve --dow\t\n", ["--download"]),
]


def check_typed(args, failures):
    shells = {
        "bash": (["bash", "--norc", "--noprofile", "-i"], f"PS1='$ '; source '{args.completion}'; {SHOW_WORDS}"),
        "zsh": (["zsh", "-f", "-i"], f"PS1='$ '; fpath=('{os.path.dirname(os.path.abspath(args.zsh_completion))}' $fpath); "
                f"autoload -Uz compinit; compinit -u -D; {SHOW_WORDS}"),
    }
    if os.path.basename(args.zsh_completion) != "_quarn-resolve":
        failures.append(f"zsh finds a completion only as _quarn-resolve, not {args.zsh_completion}")
    with tempfile.TemporaryDirectory(prefix="quarn-completion-") as folder:
        for name in FOLDERS:
            os.mkdir(os.path.join(folder, name))
        for shell, typed, expected in TYPED_CASES:
            argv, setup = shells[shell]
            try:
                got = [word.rstrip("/") for word in type_into_shell(argv, setup, typed, folder)]
            except AssertionError as error:
                failures.append(str(error))
                continue
            if got != expected:
                failures.append(f"{shell}: typing {typed!r} gave {got}, expected {expected}")


def fish_complete(completion, line, cwd):
    script = f"source {completion}; complete -C{line}"
    result = subprocess.run(["fish", "--no-config", "-c", script], capture_output=True, text=True,
                            timeout=WAIT_SECONDS, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"fish failed completing {line!r}: {result.stderr}")
    return [entry.split("\t")[0] for entry in result.stdout.splitlines()]


def check_fish(args, options, failures):
    quoted = "'" + args.fish_completion.replace("'", "\\'") + "'"
    with tempfile.TemporaryDirectory(prefix="quarn-completion-") as folder:
        for name in FOLDERS:
            os.mkdir(os.path.join(folder, name))
        cases = [
            ("'quarn-resolve --'", None),  # every option
            ("'quarn-resolve --output-dir My\\ Music\\ \\['", ["My Music [1] & more/"]),
            ("'quarn-resolve --output-dir it'", ["it's $HOME/"]),
            ("'quarn-resolve --progress '", ["auto", "bar", "lines", "none"]),
            ("'quarn-resolve --code-page 9'", ["936", "950", "949", "932"]),
            ("'quarn-resolve --jobs '", []),
        ]
        for line, expected in cases:
            try:
                got = fish_complete(quoted, line, folder)
            except AssertionError as error:
                failures.append(str(error))
                continue
            if expected is None:
                if set(got) != options:
                    failures.append(f"the fish completion offers {sorted(got)}, the program has {sorted(options)}")
            elif sorted(got) != sorted(expected):  # fish sorts what it offers
                failures.append(f"fish: completing {line}: {got}, expected {expected}")


def zsh_options(completion):
    """The long options that the zsh completion's _arguments specifications name."""
    text = open(completion, encoding="utf-8").read()
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)(?=[=\[}])", text))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--resolver", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--zsh-completion", required=True)
    parser.add_argument("--fish-completion", required=True)
    args = parser.parse_args()
    # The shells run in folders of their own.
    for name in ("completion", "zsh_completion", "fish_completion"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    for shell in ("bash", "zsh", "fish"):
        if shutil.which(shell) is None:
            print(f"FAILED: {shell} is not installed (scripts/install-deps.sh linux)", file=sys.stderr)
            return 1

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

    if zsh_options(args.zsh_completion) != options:
        failures.append(f"the zsh completion names {sorted(zsh_options(args.zsh_completion))}, "
                        f"the program has {sorted(options)}")
    check_typed(args, failures)
    check_fish(args, options, failures)

    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
