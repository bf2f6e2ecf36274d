#!/usr/bin/env bash
# Runs a Windows program under Wine, in the prefix of the build tree it belongs to
# (made on first use). CTest uses this as the cross-compiling emulator.
#
#   scripts/win32-wine.sh ARCH [--exact] [--with-server SERVER] PROGRAM [ARG]...
#     ARCH            the prefix's: win64 (32-bit programs run in it too) or win32
#     --exact         hand on the program's output byte for byte, and start it only
#                     once: for a program whose output is what is tested
#     --with-server   start the native loopback server SERVER first, serving a fresh
#                     directory with ranges honoured; the program finds it through
#                     QUARN_TEST_SERVER_PORT, QUARN_TEST_SERVER_DIR and
#                     QUARN_TEST_SERVER_LOG (Windows paths)
#
# QUARN_WINEPREFIX overrides the prefix. Without --exact, carriage returns are removed
# from the program's standard output, as a Unix reader of its listing expects.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/win32-env.sh"

arch=${1:?usage: win32-wine.sh ARCH [--exact] [--with-server SERVER] PROGRAM [ARG]...}
shift
exact=
if [ "${1:-}" = --exact ]; then
    exact=1
    shift
fi
server=
if [ "${1:-}" = --with-server ]; then
    server=$2
    shift 2
fi
program=${1:?usage: win32-wine.sh ARCH [--exact] [--with-server SERVER] PROGRAM [ARG]...}
shift

prefix=${QUARN_WINEPREFIX:-}
if [ -z "$prefix" ]; then
    root=$(quarn_build_root "$(cd "$(dirname "$program")" && pwd)") || root=$(quarn_build_root "$PWD") || {
        echo "win32-wine.sh: no build tree around $program; set QUARN_WINEPREFIX" >&2
        exit 2
    }
    prefix=$root/wine/$arch
fi
# Made and started on first use; win32-test.sh does both before CTest runs this.
"$here/win32-prefix.sh" "$prefix" "$arch"
quarn_wine_env "$prefix" "$arch"

work=
out=
log=
server_pid=
cleanup() {
    rm -f ${out:+"$out"} ${log:+"$log"}
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT

if [ -n "$server" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/quarn-wine-server.XXXXXX")
    mkdir "$work/pages"
    mkfifo "$work/port"
    "$server" --dir "$work/pages" --ranges --log "$work/requests.log" >"$work/port" </dev/null &
    server_pid=$!
    # Written once it listens; a server that cannot start ends and leaves it empty.
    port=
    read -r -t 120 port <"$work/port" || true
    if ! [[ "$port" =~ ^[0-9]+$ ]]; then
        echo "win32-wine.sh: the loopback server $server did not start" >&2
        exit 2
    fi
    export QUARN_TEST_SERVER_PORT=$port
    export QUARN_TEST_SERVER_DIR=$(quarn_windows_path "$work/pages")
    export QUARN_TEST_SERVER_LOG=$(quarn_windows_path "$work/requests.log")
fi

# The program's output goes to files, not pipes: a reader of a pipe would also wait for
# every background process of Wine's that inherited it. Its standard error (Wine's own
# messages included, also those of programs it starts) is readable while it runs, at
# the Windows path in QUARN_TEST_WINE_LOG.
#
# The test programs write their output unbuffered, so a program that printed nothing
# at all never reached its main(): Wine failed to start it. That alone is tried once
# more; every other failure is the program's own. A program run --exact may print
# nothing on purpose, so it gets no second start.
out=$(mktemp "${TMPDIR:-/tmp}/quarn-wine-out.XXXXXX")
log=$(mktemp "${TMPDIR:-/tmp}/quarn-wine-log.XXXXXX")
export QUARN_TEST_WINE_LOG=$(quarn_windows_path "$log")
for attempt in 1 2; do
    set +e
    "$QUARN_WINE" "$program" "$@" >"$out" 2>"$log"
    status=$?
    set -e
    if [ -n "$exact" ]; then
        cat "$out"
        cat "$log" >&2
        break
    fi
    tr -d '\r' <"$out"
    cat "$log" >&2
    [ "$status" -ne 0 ] || break
    echo "win32-wine.sh: $(basename "$program") exited with status $status" >&2
    [ "$attempt" -eq 1 ] && [ ! -s "$out" ] || break
    echo "win32-wine.sh: it printed nothing, so Wine did not start it; starting it once more" >&2
done
exit "$status"
