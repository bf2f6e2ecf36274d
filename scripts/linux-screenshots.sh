#!/usr/bin/env bash
# Screenshots of GetQuarnMusicFile on a private virtual X display (no window manager):
# the idle window, a link resolved from a page that quarn-test-server serves on
# loopback, and the error box of an unreachable host. The test input plugin drives the window.
#
#   scripts/linux-screenshots.sh [BUILD-DIR]       (default: build/linux)
#
# Writes BUILD-DIR/screenshots/{idle,resolved,error}.png and prints their paths.
# Needs: xvfb, imagemagick (import), fonts-wqy-microhei.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/xvfb.sh"

build=$(cd "${1:-$root/build/linux}" && pwd)
for file in src/app/GetQuarnMusicFile tests/support/quarn-test-server tests/ui/plugins/generic/libquarn_ui_driver.so; do
    if [ ! -e "$build/$file" ]; then
        echo "missing $build/$file: build the targets GetQuarnMusicFile, quarn-test-server and quarn_ui_driver" >&2
        exit 1
    fi
done
for tool in Xvfb import; do
    command -v "$tool" >/dev/null || { echo "missing $tool (packages xvfb, imagemagick)" >&2; exit 1; }
done

out=$build/screenshots
mkdir -p "$out"
work=$(mktemp -d)
server=""
app=""
cleanup() {
    [ -z "$app" ] || kill "$app" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    quarn_stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

cat > "$work/track.html" <<'PAGE'
<html>
<head><title>Quarn</title></head>
<script>
player.setup({file: 'c0ffee-demo-track', autostart: false});
</script>
</html>
PAGE
"$build/tests/support/quarn-test-server" --page "/track.html=$work/track.html" > "$work/server.out" &
server=$!
port=""
for _ in $(seq 100); do
    port=$(head -n 1 "$work/server.out" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "quarn-test-server did not start" >&2; exit 1; }

quarn_start_xvfb 1024x640x24

# The driver plugin walks the window through the steps and says when each shot is due.
steps="shot=idle"
steps+="|url=http://127.0.0.1:$port/track.html|click|shot=resolved"
steps+="|url=http://127.0.0.1:1/track.html|boxshot=error|click|escape"
QT_QPA_PLATFORM=xcb \
QT_PLUGIN_PATH="$build/tests/ui/plugins" \
QT_QPA_GENERIC_PLUGINS=quarnuidriver \
QUARN_DRIVER_STEPS="$steps" \
QUARN_DRIVER_OUT="$work/driver.out" \
QUARN_DRIVER_SYNC_DIR="$work" \
no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 \
    "$build/src/app/GetQuarnMusicFile" &
app=$!
for name in idle resolved error; do
    for _ in $(seq 200); do
        grep -q "^shot	$name\$" "$work/driver.out" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "^shot	$name\$" "$work/driver.out" 2>/dev/null || { echo "no $name window" >&2; exit 1; }
    sleep 0.3 # let the last paint reach the screen
    # The screen has no desktop: the black around the windows is cut away.
    import -window root -trim +repage "$out/$name.png"
    touch "$work/$name.done"
    echo "$out/$name.png"
done
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "GetQuarnMusicFile exited with $status" >&2; exit 1; }
