# Sourced by the win32-*.sh scripts: the Wine programs and environment for a prefix.
#
#   . scripts/win32-env.sh
#   quarn_wine_env PREFIX ARCH; "$QUARN_WINE" PROGRAM [ARG]...

# quarn_wine_env PREFIX ARCH: exports WINEPREFIX and friends; sets QUARN_WINE and QUARN_WINESERVER.
quarn_wine_env() {
    export WINEPREFIX=$1
    export WINEARCH=$2
    # No Mono or Gecko installers, and no menu entries in the user's Linux desktop for
    # the shortcuts that programs make; module errors stay visible.
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    export WINEDEBUG=${QUARN_WINEDEBUG:--all,err+module}
    # Code page 936: the program's texts are Chinese. QUARN_WINE_LOCALE names another
    # Unix locale, from which Wine takes the user's UI language (en_US.UTF-8: English).
    export LANG=${QUARN_WINE_LOCALE:-zh_CN.UTF-8}
    export LC_ALL=$LANG
    QUARN_WINESERVER=wineserver
    if [ "$WINEARCH" = win64 ] && [ -x /usr/lib/wine/wine64 ]; then
        # Debian's wine wrapper prefers the 32-bit loader even where 32-bit code cannot run.
        QUARN_WINE=/usr/lib/wine/wine64
        export WINELOADER=/usr/lib/wine/wine64
    elif [ "$WINEARCH" = win64 ]; then
        QUARN_WINE=wine64
    else
        QUARN_WINE=wine
    fi
}

# quarn_windows_path PATH: the drive Z: name of an absolute Unix path.
quarn_windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}

# quarn_build_root DIR: the nearest directory at or above DIR with a CMakeCache.txt.
quarn_build_root() {
    local dir=$1
    while [ "$dir" != / ]; do
        if [ -f "$dir/CMakeCache.txt" ]; then
            printf '%s' "$dir"
            return 0
        fi
        dir=$(dirname "$dir")
    done
    return 1
}
