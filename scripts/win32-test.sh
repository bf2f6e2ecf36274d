#!/usr/bin/env bash
# Builds the Windows programs and runs their tests: the framework and link tests and
# the window driven end to end under Wine (in Xvfb, in a new prefix inside the build
# tree), and the checks of the built executable.
#
#   scripts/win32-test.sh [CTEST_OPTION]...    (such as -R Keyboard)
#
# The tests run on the shipped 32-bit build (build/win32). Where the kernel runs no
# 32-bit programs, scripts/win32-emulation.sh sets up user-mode emulation for them
# first; when it cannot, the stage fails. The prefix is Wine's default 64-bit one: only
# the 32-bit programs are emulated, Wine's own services run natively.
# QUARN_WIN32_WINE_ARCH=x86_64 runs the Wine tests on the same sources built for x86-64
# (build/win64) instead, and checks the 32-bit executable without Wine.
# QUARN_WIN32_DISPLAY=:N runs them on that X display instead of a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts
. "$here/xvfb.sh"

wine_arch=${QUARN_WIN32_WINE_ARCH:-i686}
case "$wine_arch" in
    i686 | x86_64) ;;
    *) echo "win32-test.sh: QUARN_WIN32_WINE_ARCH must be i686 or x86_64, not $wine_arch" >&2; exit 64 ;;
esac

seconds_since() {
    awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }'
}

status=0
if [ "$wine_arch" = i686 ]; then
    started=$EPOCHREALTIME
    how=$("$here/win32-emulation.sh") || {
        echo "win32: FAILED: the 32-bit programs cannot run on this machine (see above)" >&2
        exit 1
    }
    echo "win32: $how; ready in $(seconds_since "$started") s" >&2
fi
tree32=$("$here/win32-build.sh" i686 | tail -n1)
if [ "$wine_arch" = i686 ]; then
    wine_tree=$tree32
    what="the shipped 32-bit build, ${how#32-bit programs: }"
else
    wine_tree=$("$here/win32-build.sh" x86_64 | tail -n1)
    what="the x86-64 proxy build (QUARN_WIN32_WINE_ARCH=x86_64), not the shipped 32-bit exe"
    # The checks of the 32-bit executable need no Wine (CTest would list the tree's Wine
    # tests first).
    python3 "$root/tests/win32/check_exe.py" "$tree32/src/app/GetQuarnMusicFile.exe" \
        "$root/tests/win32/xp-imports.txt" "$root/src/framework/FrameworkStrings.inc" \
        i686-w64-mingw32-objdump || status=1
    python3 "$root/tests/win32/check_exe.py" --console "$tree32/src/cli/quarn-resolve.exe" \
        "$root/tests/win32/xp-imports.txt" "$root/src/framework/FrameworkStrings.inc" \
        i686-w64-mingw32-objdump || status=1
    for abbreviation in ENU ENG; do
        python3 "$root/tests/win32/check_exe.py" --satellite "$tree32/src/app/GetQuarnMusicFile$abbreviation.dll" \
            "$root/tests/win32/xp-imports.txt" "$root/src/framework/FrameworkStrings.inc" || status=1
    done
fi
echo "win32: Wine tests on $wine_tree: $what" >&2

# The prefix is where win32-wine.sh, CTest's emulator, looks for it: in the tree.
prefix=$wine_tree/wine/win64
cleanup() {
    "$here/win32-prefix.sh" "$prefix" win64 --stop || true
    quarn_stop_xvfb
}
trap cleanup EXIT
if [ -n "${QUARN_WIN32_DISPLAY:-}" ]; then
    export DISPLAY=$QUARN_WIN32_DISPLAY
else
    # -noreset: the work area set below outlives the client that sets it.
    quarn_start_xvfb 1024x768x24 -noreset
    # A panel along the top, as many desktops have: the work area does not start at 0,0,
    # which is what the window's centring has to get right.
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 100, 1024, 668'
fi

# One new prefix per run, made inside the display (a window opened just after a server
# started without one fails), its background processes started detached before CTest.
started=$EPOCHREALTIME
"$here/win32-prefix.sh" "$prefix" win64 --fresh
echo "win32: Wine prefix ready in $(seconds_since "$started") s" >&2

started=$EPOCHREALTIME
# The bound leaves room for the installer test, which installs and removes four times
# after every other test has ended, on a busy machine too.
(cd "$wine_tree" && timeout 2400 ctest -j2 --no-tests=error --output-on-failure "$@") || status=1
echo "win32: tests took $(seconds_since "$started") s; they ran on $wine_tree: $what" >&2
exit $status
