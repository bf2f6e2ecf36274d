#!/usr/bin/env bash
# Screenshots of GetQuarnMusicFile.exe under Wine in Xvfb: the idle window, a resolved
# link and an error box, as PNG files in the build tree's screenshots/ folder.
#
#   scripts/win32-screenshots.sh [BUILD_DIR]   (default: the tree the tests run under Wine)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts
. "$here/win32-env.sh"

build=${1:-}
if [ -z "$build" ]; then
    if /usr/lib/wine/wine --version >/dev/null 2>&1; then build=$root/build/win32; else build=$root/build/win64; fi
fi
case "$build" in *win64*) arch=win64 ;; *) arch=win32 ;; esac
driver=$build/tests/win32/win32_screenshot_driver.exe
server=$build/tests/win32/host/quarn-test-server
[ -x "$driver" ] && [ -x "$server" ] || { echo "build $build first (scripts/win32-build.sh)" >&2; exit 1; }
out=$build/screenshots
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    [ -z "${WINEPREFIX:-}" ] || "${QUARN_WINESERVER:-wineserver}" -k 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
Xvfb "$display" -screen 0 800x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display

printf '<html>\r\n<script>player({file: "abc/123", autostart: true});</script>\r\n' >"$work/track.html"
mkfifo "$work/port"
"$server" --page /track.html="$work/track.html" >"$work/port" </dev/null &
server_pid=$!
read -r port <"$work/port"

prefix=$build/wine/$arch
"$here/win32-prefix.sh" "$prefix" "$arch"
quarn_wine_env "$prefix" "$arch"

# The driver pauses at each state until it reads a line: fifos both ways.
mkfifo "$work/to-driver" "$work/from-driver"
"$QUARN_WINE" "$driver" "http://127.0.0.1:$port/track.html" <"$work/to-driver" >"$work/from-driver" 2>/dev/null &
driver_pid=$!
exec 4>"$work/to-driver" 3<"$work/from-driver"
while read -r word state <&3; do
    state=${state%$'\r'}
    [ "$word" = STATE ] || continue
    sleep 0.5 # let the window finish painting
    import -window root "$out/win32-$state.png"
    echo "$out/win32-$state.png"
    echo >&4
done
exec 3<&- 4>&-
wait "$driver_pid"
