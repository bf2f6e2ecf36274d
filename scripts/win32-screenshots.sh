#!/usr/bin/env bash
# Screenshots of GetQuarnMusicFile.exe under Wine in Xvfb: the idle window, a resolved
# link and an error box, as PNG files in the build tree's screenshots/ folder.
#
#   scripts/win32-screenshots.sh [BUILD_DIR]   (default: build/win32)
#
# A 32-bit tree needs a machine that runs 32-bit programs, or emulation for them, which
# scripts/win32-emulation.sh sets up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts
. "$here/win32-env.sh"
. "$here/xvfb.sh"

build=${1:-$root/build/win32}
[ -d "$build" ] || { echo "no build tree at $build: scripts/win32-build.sh builds one" >&2; exit 1; }
# Wine takes only an absolute prefix.
build=$(cd "$build" && pwd)
driver=$build/tests/win32/win32_screenshot_driver.exe
server=$build/tests/win32/host/quarn-test-server
[ -x "$driver" ] && [ -x "$server" ] || { echo "build $build first (scripts/win32-build.sh)" >&2; exit 1; }
out=$build/screenshots
mkdir -p "$out"
if grep -q '^CMAKE_TOOLCHAIN_FILE:.*i686' "$build/CMakeCache.txt"; then
    "$here/win32-emulation.sh" >&2
fi

prefix=$build/wine/win64
work=$(mktemp -d)
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    "$here/win32-prefix.sh" "$prefix" win64 --stop || true
    quarn_stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT
quarn_start_xvfb 800x480x24

printf '<html>\r\n<script>player({file: "abc/123", autostart: true});</script>\r\n' >"$work/track.html"
mkfifo "$work/port"
"$server" --page /track.html="$work/track.html" >"$work/port" </dev/null &
server_pid=$!
read -r port <"$work/port"

"$here/win32-prefix.sh" "$prefix" win64
quarn_wine_env "$prefix" win64

# The driver pauses at each state until it reads a line: fifos both ways. Its states
# are counted rather than read to the end: Wine's background processes may hold the
# fifo open long after the driver has gone.
mkfifo "$work/to-driver" "$work/from-driver"
"$QUARN_WINE" "$driver" "http://127.0.0.1:$port/track.html" <"$work/to-driver" >"$work/from-driver" \
    2>"$work/driver.log" &
driver_pid=$!
exec 4>"$work/to-driver" 3<"$work/from-driver"
driver_status=
failed() {
    if [ -z "$driver_status" ] && ! kill -0 "$driver_pid" 2>/dev/null; then
        wait "$driver_pid" && driver_status=0 || driver_status=$?
    fi
    echo "win32-screenshots.sh: $*; the driver ${driver_status:+ended with status }${driver_status:-is still running}." \
        "Its messages:" >&2
    cat "$work/driver.log" >&2
    exit 1
}
for state in idle resolved error; do
    line=
    while [ "$line" != "STATE $state" ]; do
        IFS= read -r -t 120 line <&3 || failed "no state \"$state\" from the driver"
        line=${line%$'\r'}
    done
    sleep 0.5 # let the window finish painting
    import -window root "$out/win32-$state.png"
    echo "$out/win32-$state.png"
    echo >&4
done
exec 3<&- 4>&-
wait "$driver_pid" || { driver_status=$?; failed "all three states were captured"; }
