#!/usr/bin/env bash
# Makes a Wine prefix for the Windows tests, once, and starts its background processes
# (wineserver and the prefix's services) once, detached from the caller's pipes.
#
#   scripts/win32-prefix.sh PREFIX ARCH [--fresh | --stop]
#     ARCH     win32 or win64
#     --fresh  end and remove an existing prefix first (one new prefix per test run)
#     --stop   end the prefix's Wine processes; the next call starts them again
#
# A call while the processes run returns at once: the programs of a test run each call
# this, and a wineboot beside running tests would only race with them. Also generates
# the zh_CN.UTF-8 locale, which Wine needs for code page 936, and en_US.UTF-8 and
# en_GB.UTF-8, the English user-interface languages of the window's tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/win32-env.sh"

usage="usage: win32-prefix.sh PREFIX ARCH [--fresh | --stop]"
prefix=${1:?$usage}
arch=${2:?$usage}
mode=${3:-}
# Wine takes only an absolute prefix.
case "$prefix" in
    /*) ;;
    *) prefix=$PWD/$prefix ;;
esac
case "$mode" in
    "" | --fresh | --stop) ;;
    *) echo "$usage" >&2; exit 64 ;;
esac
if [ "$mode" = --stop ] && [ ! -d "$prefix" ]; then
    exit 0
fi
quarn_wine_env "$prefix" "$arch"
# Says that this boot's processes were started; --stop and --fresh remove it.
started=$prefix/.quarn-started
boot=$(cat /proc/sys/kernel/random/boot_id)

mkdir -p "$(dirname "$prefix")"
# Wine's processes must not inherit the lock: they outlive this script.
exec 9>"$prefix.lock"
flock 9
quarn_detached() { "$@" 9>&- </dev/null; }

case "$mode" in
    --stop | --fresh)
        quarn_detached "$QUARN_WINESERVER" -k >/dev/null 2>&1 || true
        rm -f "$started"
        if [ "$mode" = --stop ]; then
            exit 0
        fi
        rm -rf "$prefix"
        ;;
esac
if [ "$(cat "$started" 2>/dev/null)" = "$boot" ]; then
    exit 0
fi

for name in zh_CN en_US en_GB; do
    if ! locale -a 2>/dev/null | grep -qix "$name.utf8"; then
        localedef -i "$name" -f UTF-8 "$name.UTF-8"
    fi
done

if [ ! -f "$prefix/.quarn-ready" ]; then
    rm -rf "$prefix"
    quarn_detached "$QUARN_WINE" wineboot -i >"$prefix.log" 2>&1
    quarn_detached "$QUARN_WINESERVER" -w
    # No window manager runs under Xvfb: unmanaged windows close at once. No crash
    # dialog: a crashing test ends with its backtrace on stderr instead.
    cat >"$prefix.settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashNotification"=dword:00000000
REG
    quarn_detached "$QUARN_WINE" regedit /S "$(quarn_windows_path "$prefix.settings.reg")" >>"$prefix.log" 2>&1
    quarn_detached "$QUARN_WINESERVER" -w
    touch "$prefix/.quarn-ready"
fi

# A persistent server and the prefix's services, started here with no pipe of the
# caller's open, so that a test runner does not wait for them.
quarn_detached "$QUARN_WINESERVER" -p >/dev/null 2>&1 || true
quarn_detached "$QUARN_WINE" wineboot >/dev/null 2>&1 || true
echo "$boot" >"$started"
