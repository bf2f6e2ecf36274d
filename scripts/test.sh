#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build under Wine, and
# bounded fuzzing runs. Installs the Debian packages it needs first.
# Usage: scripts/test.sh [linux|asan|win32|fuzz ...]   (default: all of them)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(linux asan win32 fuzz)

# Each stage's tools, and only those: the win32 stage needs no clang, linux no Wine.
package_sets=()
for stage in "${stages[@]}"; do
    case "$stage" in
        linux|asan) package_sets+=(linux) ;;
        fuzz|win32) package_sets+=("$stage") ;;
    esac
done
[ ${#package_sets[@]} -eq 0 ] || scripts/install-deps.sh "${package_sets[@]}"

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
for stage in "${stages[@]}"; do
    echo "=== $stage ===" >&2
    case "$stage" in
        linux|asan)
            cmake --preset "$stage" >/dev/null
            cmake --build --preset "$stage"
            ctest --preset "$stage" -j2 --no-tests=error || failed+=("$stage")
            ;;
        win32) run_stage_script "$stage" scripts/win32-test.sh ;;
        fuzz) run_stage_script "$stage" scripts/fuzz.sh ;;
        *) echo "unknown stage: $stage" >&2; exit 64 ;;
    esac
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED stages: ${failed[*]}" >&2
    exit 1
fi
echo "All stages passed: ${stages[*]}" >&2
