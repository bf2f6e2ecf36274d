#!/usr/bin/env bash
# Runs every benchmark and writes the figures under BUILD/bench-results:
#   1. the fast-path check (the splitters and the scanner against plain versions of
#      their rules; no timing),
#   2. the micro-benchmarks (search and line splitters against memmem / memchr),
#   3. the end-to-end comparison (quarn-resolve against curl|grep|sed, a whole-page
#      Python script and yt-dlp -g, over a loopback server; then the batch),
#   4. the window's start-up (Linux offscreen and X, Windows build under Wine) and the
#      executables' sizes,
#   5. downloads (quarn-resolve --download against curl, wget and yt-dlp: a 1 GiB file,
#      100 files of 10 MiB, a transfer cut at 50 % and resumed),
#   6. one 200 MiB download by quarn-resolve.exe under Wine against the Linux build,
#   7. one file over several connections (--connections) against aria2c and curl:
#      throttled per connection, one slow connection, 1 GiB on disk and in a tmpfs,
#      kill -9 and a rerun, and the Windows build under Wine when there is one,
#   8. at scale, from Debian's nginx: thousands of files and pages over 8 connections
#      against wget2, aria2c and curl, connections at --jobs 1/8/32, one small page, a
#      20 MiB page read to its link, a durable download to disk.
#
#   bench/run-all.sh [BUILD_DIR] [--quick] [--no-build]
#     BUILD_DIR   a build tree configured with -DQUARN_BUILD_BENCH=ON (default: build/bench,
#                 configured here when missing)
#     --quick     fewer runs, no throttled 20 MB pages, no yt-dlp on them, a 200-page batch,
#                 downloads of 256 MiB and 20 files, one run each, a tenth of the files
#                 and pages at scale
#     --no-build  the programs are built already (the bench-all target)
#
# Environment: QUARN_WIN32_EXE and QUARN_WIN32_RESOLVE_EXE name the Windows executables
# (default: build/win32's, else none); QUARN_BENCH_JOBS the build's parallelism (default 1).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build/bench
quick=
no_build=
for arg in "$@"; do
    case $arg in
    --quick) quick=1 ;;
    --no-build) no_build=1 ;;
    *) build=$arg ;;
    esac
done
build=$(mkdir -p "$build" && cd "$build" && pwd)
out=$build/bench-results
mkdir -p "$out"

if [ -z "$no_build" ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_BENCH=ON
    fi
    targets="quarn_fast_path_check quarn_micro_bench quarn-resolve quarn-test-server"
    if grep -q '^QUARN_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
        targets="$targets GetQuarnMusicFile"
    fi
    # shellcheck disable=SC2086
    cmake --build "$build" -j "${QUARN_BENCH_JOBS:-1}" --target $targets
fi

exe=${QUARN_WIN32_EXE:-}
if [ -z "$exe" ] && [ -f "$src/build/win32/src/app/GetQuarnMusicFile.exe" ]; then
    exe=$src/build/win32/src/app/GetQuarnMusicFile.exe
fi
resolve_exe=${QUARN_WIN32_RESOLVE_EXE:-}
if [ -z "$resolve_exe" ] && [ -f "$src/build/win32/src/cli/quarn-resolve.exe" ]; then
    resolve_exe=$src/build/win32/src/cli/quarn-resolve.exe
fi

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(awk '/MemTotal/ {printf "%.1f GB", $2 / 1048576}' /proc/meminfo)"
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "commit: $(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo none)"
} | tee "$out/machine.txt"

echo "== fast-path check"
"$build/bench/quarn_fast_path_check"

echo "== micro-benchmarks"
"$build/bench/quarn_micro_bench" --benchmark_min_time=0.5 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/micro.json" --benchmark_out_format=json | tee "$out/micro.txt"

echo "== end to end"
e2e_args=()
if [ -n "$quick" ]; then
    e2e_args=(--runs 3 --ytdlp-runs 1 --ytdlp-big-runs 0 --batch 200 --no-throttled-big)
fi
python3 "$src/bench/e2e/run_e2e.py" --resolver "$build/src/cli/quarn-resolve" \
    --json "$out/e2e.json" --markdown "$out/e2e.md" "${e2e_args[@]}"

echo "== window start-up and sizes"
window_args=(--resolver "$build/src/cli/quarn-resolve" --json "$out/window.json" --markdown "$out/window.md"
    --wine-prefix "$build/wine-bench")
if [ -x "$build/src/app/GetQuarnMusicFile" ]; then
    window_args+=(--linux "$build/src/app/GetQuarnMusicFile")
fi
if [ -n "$exe" ]; then
    window_args+=(--exe "$exe")
fi
python3 "$src/bench/e2e/window.py" "${window_args[@]}"

echo "== downloads"
download_args=()
if [ -n "$quick" ]; then
    download_args=(--runs 1 --big-mib 256 --many 20)
fi
python3 "$src/bench/download/run_download.py" --resolver "$build/src/cli/quarn-resolve" \
    --server "$build/tests/support/quarn-test-server" --work "$build/bench-download" \
    --json "$out/download.json" --markdown "$out/download.md" "${download_args[@]}"

echo "== a download under Wine"
if [ -n "$resolve_exe" ]; then
    wine_args=()
    if [ -n "$quick" ]; then
        wine_args=(--runs 1)
    fi
    python3 "$src/bench/download/wine_download.py" --resolver "$build/src/cli/quarn-resolve" --exe "$resolve_exe" \
        --server "$build/tests/support/quarn-test-server" --work "$build/bench-download" \
        --wine-prefix "$build/wine-bench" --json "$out/wine-download.json" --markdown "$out/wine-download.md" \
        "${wine_args[@]}"
else
    echo "no quarn-resolve.exe (build/win32, or QUARN_WIN32_RESOLVE_EXE): left out"
fi

echo "== downloads over several connections"
segmented_args=()
if [ -n "$quick" ]; then
    segmented_args=(--runs 1 --unlimited-runs 1 --no-curl-throttled)
fi
if [ -n "$resolve_exe" ]; then
    segmented_args+=(--exe "$resolve_exe" --wine-prefix "$build/wine-bench")
fi
python3 "$src/bench/download/segmented.py" --resolver "$build/src/cli/quarn-resolve" \
    --server "$build/tests/support/quarn-test-server" --work "$build/bench-download" \
    --json "$out/segmented.json" --markdown "$out/segmented.md" "${segmented_args[@]}"

echo "== at scale against wget2, aria2c and curl"
scale_args=()
if [ -n "$quick" ]; then
    scale_args=(--quick)
fi
python3 "$src/bench/scale/run_scale.py" --resolver "$build/src/cli/quarn-resolve" --work "$build/bench-scale" \
    --out "$out/scale.md" "${scale_args[@]}"

echo "results: $out"
