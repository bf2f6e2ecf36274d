#!/usr/bin/env bash
# Makes the Wine prefix that the Windows tests run in, once, and starts Wine's
# background processes detached from the caller's pipes.
#
#   scripts/win32-prefix.sh PREFIX ARCH [--fresh]
#     ARCH     win32 or win64
#     --fresh  remove an existing prefix first (one new prefix per test run)
#
# Also generates the zh_CN.UTF-8 locale, which Wine needs for code page 936.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/win32-env.sh"

prefix=${1:?usage: win32-prefix.sh PREFIX ARCH [--fresh]}
arch=${2:?usage: win32-prefix.sh PREFIX ARCH [--fresh]}
fresh=${3:-}
quarn_wine_env "$prefix" "$arch"

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

mkdir -p "$(dirname "$prefix")"
# Wine's processes must not inherit the lock: they outlive this script.
exec 9>"$prefix.lock"
flock 9
quarn_detached() { "$@" 9>&- </dev/null; }

if [ "$fresh" = "--fresh" ]; then
    quarn_detached "$QUARN_WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
fi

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
