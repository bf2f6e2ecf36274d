#!/usr/bin/env bash
# Configures and builds a Windows cross tree.
#
#   scripts/win32-build.sh [i686|x86_64]     (default: i686)
#
# i686 is GetQuarnMusicFile.exe as shipped (build/win32, the "win32" preset). x86_64
# builds the same sources as 64-bit programs (build/win64), for machines that cannot
# execute 32-bit code, where Wine can run only those. QUARN_WIN32_BUILD_ROOT moves both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-i686}
case "$arch" in
    i686) dir=win32 ;;
    x86_64) dir=win64 ;;
    *) echo "usage: $0 [i686|x86_64]" >&2; exit 64 ;;
esac
build=${QUARN_WIN32_BUILD_ROOT:-$root/build}/$dir

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DQUARN_WERROR=ON >/dev/null
cmake --build "$build" >&2
echo "$build"
