#!/usr/bin/env bash
# Builds what is missing, then resolves PAGE-URL (the bundled sample page when none is
# given) and prints the media link. With a display, the window opens afterwards.
# Usage: scripts/run.sh [PAGE-URL]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh linux
# The static libcurl starts faster; without it the system's libcurl does the same work.
scripts/build-curl.sh >/dev/null || echo "Could not build the static libcurl: using the system's" >&2
cmake --preset linux >/dev/null
cmake --build --preset linux --target quarn-resolve GetQuarnMusicFile >/dev/null

url=${1:-"file://$root/res/sample/track-page.html"}
status=0
build/linux/src/cli/quarn-resolve -- "$url" || status=$?

if [ -n "${DISPLAY:-}" ] && [ -x build/linux/src/app/GetQuarnMusicFile ]; then
    echo "Opening the window (close it with Escape)..." >&2
    build/linux/src/app/GetQuarnMusicFile || true
fi
exit "$status"
