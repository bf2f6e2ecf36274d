"""How the tests run quarn-resolve: the Linux program as it is, or quarn-resolve.exe
through the emulator CMake gives (a '|'-separated command: scripts/win32-wine.sh and
its prefix's architecture), in an environment without proxies, and how the program
names the local files of this machine. The command-line tests and the shared cases
(tests/cases/run_cases.py) all run it through here."""
import argparse
import os
import sys


class Program:
    def __init__(self, resolve, platform="linux", emulator=""):
        self.resolve = os.path.abspath(resolve)
        self.windows = platform == "windows"
        self.emulator = emulator.split("|") if emulator else []

    def command(self, args):
        """The program and its arguments, through the emulator when there is one."""
        if not self.emulator:
            return [self.resolve, *args]
        # The output is what is tested: win32-wine.sh hands it on byte for byte.
        exact = ["--exact"] if os.path.basename(self.emulator[0]) == "win32-wine.sh" else []
        return [*self.emulator, *exact, self.resolve, *args]

    def local_path(self, path):
        """A path of this machine as the program names it (Wine sees it on drive Z:)."""
        return "Z:" + path.replace("/", "\\") if self.windows else path

    def url_dir(self, folder):
        """A folder of this machine as the path of a file URL."""
        return "/Z:" + folder if self.windows else folder


def child_env(**extra):
    """This environment without proxies (every server is on loopback), plus extra."""
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost,::1"
    env.update(extra)
    return env


def parse_arguments(*required):
    """The options a test script takes: --resolve, the required ones named, --platform and
    --emulator. Gives them, the Program they name, and the arguments for unittest.main."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--resolve", required=True)
    for name in required:
        parser.add_argument(name, required=True)
    parser.add_argument("--platform", choices=["linux", "windows"], default="linux")
    parser.add_argument("--emulator", default="")
    config, rest = parser.parse_known_args()
    config.resolve = os.path.abspath(config.resolve)
    return config, Program(config.resolve, config.platform, config.emulator), [sys.argv[0], *rest]
