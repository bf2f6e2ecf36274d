#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build under Wine, bounded
# fuzzing runs, the release built twice and compared byte for byte, and the Debian
# package built and tested in a clean Debian 12 root. Installs the Debian packages it
# needs first.
# Usage: scripts/test.sh [linux|asan|win32|fuzz|reproducible|debian ...]   (default: all of them)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(linux asan win32 fuzz reproducible debian)

# Each stage's tools, and only those: the win32 stage needs no clang, linux no Wine.
package_sets=()
for stage in "${stages[@]}"; do
    case "$stage" in
        linux|asan) package_sets+=(linux) ;;
        fuzz|win32|reproducible|debian) package_sets+=("$stage") ;;
    esac
done
[ ${#package_sets[@]} -eq 0 ] || scripts/install-deps.sh "${package_sets[@]}"

# The debian stage's clean root waits mostly on the network: it is made in the
# background while the other stages compile, and the stage waits for it.
root_job=
for stage in "${stages[@]}"; do
    if [ "$stage" = debian ]; then
        mkdir -p build/debian
        rm -f build/debian/root.done
        # Its own process group, so that stopping it stops debootstrap and apt too.
        setsid scripts/debian-root.sh build/debian/root </dev/null >/dev/null 2>&1 &
        root_job=$!
        export QUARN_DEBIAN_ROOT_STARTED=1
        break
    fi
done
stop_root_job() {
    if [ -n "$root_job" ] && kill -0 "$root_job" 2>/dev/null; then
        kill -- "-$root_job" 2>/dev/null || true
        wait "$root_job" 2>/dev/null || true
    fi
}
trap stop_root_job EXIT

failed=()
# A stage whose script is missing has not run: it fails.
run_stage_script() {
    if [ -x "$2" ]; then
        "$2" || failed+=("$1")
    else
        echo "$1: $2 is missing or not executable" >&2
        failed+=("$1")
    fi
}
times=()
for stage in "${stages[@]}"; do
    echo "=== $stage ===" >&2
    stage_started=$SECONDS
    case "$stage" in
        linux|asan)
            cmake --preset "$stage" >/dev/null
            cmake --build --preset "$stage"
            ctest --preset "$stage" -j2 --no-tests=error || failed+=("$stage")
            ;;
        win32) run_stage_script "$stage" scripts/win32-test.sh ;;
        fuzz) run_stage_script "$stage" scripts/fuzz.sh ;;
        reproducible) run_stage_script "$stage" scripts/reproducible-test.sh ;;
        debian) run_stage_script "$stage" scripts/debian-test.sh ;;
        *) echo "unknown stage: $stage" >&2; exit 64 ;;
    esac
    times+=("$stage $((SECONDS - stage_started)) s")
done
echo "Stage times: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')" >&2

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED stages: ${failed[*]}" >&2
    exit 1
fi
echo "All stages passed: ${stages[*]}" >&2
