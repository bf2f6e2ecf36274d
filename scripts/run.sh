#!/usr/bin/env bash
# Builds what is missing, then resolves PAGE-URL (the bundled sample page when none is
# given) and prints the media link. With a display, the window opens afterwards.
# Usage: scripts/run.sh [PAGE-URL]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh run
# The tests and their tools are scripts/test.sh's; this tree builds the programs alone
# until the next `cmake --preset linux` turns the tests back on.
cmake --preset linux -DQUARN_BUILD_TESTS=OFF >/dev/null
cmake --build --preset linux --target quarn-resolve GetQuarnMusicFile >/dev/null

url=${1:-"file://$root/res/sample/track-page.html"}
status=0
build/linux/src/cli/quarn-resolve -- "$url" || status=$?

if [ -n "${DISPLAY:-}" ] && [ -x build/linux/src/app/GetQuarnMusicFile ]; then
    echo "Opening the window (close it with Escape)..." >&2
    build/linux/src/app/GetQuarnMusicFile || true
fi
exit "$status"
