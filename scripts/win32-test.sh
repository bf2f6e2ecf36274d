#!/usr/bin/env bash
# Builds the Windows programs and runs their tests: the framework and link tests and
# the window driven end to end under Wine (in Xvfb, in a new prefix inside the build
# tree), and the checks of the built executable.
#
# Where this machine cannot execute 32-bit code (no IA-32 emulation in the kernel),
# Wine runs only 64-bit programs: the 32-bit tree is then built and its executable
# checked, and the Wine tests run on the same sources built for x86_64.
# QUARN_WIN32_WINE_ARCH=i686|x86_64 overrides the choice.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts
. "$here/win32-env.sh"

can_run_32bit() {
    local loader=/usr/lib/wine/wine
    [ -x "$loader" ] || loader=$(command -v wine 2>/dev/null) || return 1
    "$loader" --version >/dev/null 2>&1
}

wine_arch=${QUARN_WIN32_WINE_ARCH:-}
if [ -z "$wine_arch" ]; then
    if can_run_32bit; then wine_arch=i686; else wine_arch=x86_64; fi
fi

status=0
tree32=$("$here/win32-build.sh" i686 | tail -n1)
if [ "$wine_arch" = i686 ]; then
    wine_tree=$tree32
    prefix_arch=win32
else
    echo "32-bit code cannot run here: the Wine tests run on the x86_64 build" >&2
    wine_tree=$("$here/win32-build.sh" x86_64 | tail -n1)
    prefix_arch=win64
    # The checks of the 32-bit executable need no Wine (CTest would list the tree's Wine
    # tests first, which cannot start here).
    python3 "$root/tests/win32/check_exe.py" "$tree32/src/app/GetQuarnMusicFile.exe" \
        "$root/tests/win32/xp-imports.txt" "$root/src/framework/FrameworkStrings.inc" \
        i686-w64-mingw32-objdump || status=1
fi

# An X display for the window: a private Xvfb unless one is given.
xvfb_pid=
cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        "${QUARN_WINESERVER:-wineserver}" -k 2>/dev/null || true
    fi
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${QUARN_WIN32_DISPLAY:-}" ]; then
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { QUARN_WIN32_DISPLAY=:$n; break; }
    done
    Xvfb "$QUARN_WIN32_DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X${QUARN_WIN32_DISPLAY#:}" ] && break
        sleep 0.1
    done
fi
export DISPLAY=$QUARN_WIN32_DISPLAY

# One new prefix per run, its background processes started detached before CTest.
prefix=$wine_tree/wine/$prefix_arch
"$here/win32-prefix.sh" "$prefix" "$prefix_arch" --fresh
quarn_wine_env "$prefix" "$prefix_arch"
export QUARN_WINEPREFIX=$prefix
export QUARN_WINEPREFIX_STARTED=$prefix

(cd "$wine_tree" && timeout 1500 ctest -j2 --output-on-failure) || status=1
exit $status
