#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (everything instrumented with ASan and UBSan),
# replays every corpus file once, then fuzzes each target for a bounded time.
# Exits non-zero when a replay or a fuzzing run finds a crash or a model mismatch; the
# input that did it is kept under build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [TARGET...]     (default: every target)
# Environment: FUZZ_SECONDS   seconds per target (default 60)
#              FUZZ_JOBS      parallel build jobs (default: the number of processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build/fuzz
all_targets=(fuzz_char_boundary fuzz_internet_lines fuzz_file_lines fuzz_url fuzz_part_record fuzz_http_headers)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARN_FUZZ=ON -DQUARN_BUILD_GUI=OFF -DQUARN_BUILD_TESTS=OFF -DQUARN_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# The seeds and the kept regressions first: a known bad input fails fast.
ctest --test-dir "$build/fuzz" --output-on-failure -R "^($(IFS='|'; echo "${targets[*]}"))_corpus\$"

failed=()
for target in "${targets[@]}"; do
    case "$target" in
        fuzz_internet_lines|fuzz_file_lines) max_len=20000 ;; # past the 4096-byte buffers
        *) max_len=4096 ;;
    esac
    work="$build/corpus/$target"
    artifacts="$build/artifacts"
    mkdir -p "$work" "$artifacts"
    echo "=== $target: ${seconds}s" >&2
    # New inputs go to the work corpus (first directory); the seeds stay as committed.
    log="$build/$target.log"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
            "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        failed+=("$target")
        tail -n 40 "$log" >&2
    else
        grep -E '^(Done|stat::number_of_executed_units)' "$log" >&2 || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found failures in: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
echo "fuzzing passed: ${targets[*]}" >&2
