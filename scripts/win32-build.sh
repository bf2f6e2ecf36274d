#!/usr/bin/env bash
# Configures and builds a Windows cross tree from its CMake preset, and prints the
# tree's folder on the last line.
#
#   scripts/win32-build.sh [i686|x86_64]     (default: i686)
#
# i686 is GetQuarnMusicFile.exe as shipped (preset "win32", build/win32). x86_64 builds
# the same sources as 64-bit programs (preset "win64", build/win64), for machines that
# cannot execute 32-bit code, where Wine can run only those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case "${1:-i686}" in
    i686) preset=win32 ;;
    x86_64) preset=win64 ;;
    *) echo "usage: $0 [i686|x86_64]" >&2; exit 64 ;;
esac

# The preset names the folder; CMake says where it wrote the tree.
build=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
[ -n "$build" ] || { echo "win32-build.sh: configuring the $preset preset failed" >&2; exit 1; }
cmake --build --preset "$preset" >&2
echo "$build"
