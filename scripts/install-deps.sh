#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing when they are
# all present. Usage: scripts/install-deps.sh [linux|win32|all]   (default: all)
set -euo pipefail

want=${1:-all}

linux_packages=(
    build-essential cmake ninja-build pkg-config git python3
    libcurl4-openssl-dev libssl-dev libidn2-dev libgtest-dev googletest libbenchmark-dev
    nlohmann-json3-dev libcli11-dev
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
    librsvg2-bin icoutils imagemagick desktop-file-utils appstream
    fonts-wqy-microhei xvfb xauth x11-utils openssl file dpkg-dev
    clang libclang-rt-14-dev llvm zlib1g-dev time
)
win32_packages=(
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 g++-mingw-w64-x86-64-win32 fonts-wine
    wine wine32:i386 wine64 xvfb xauth x11-utils locales fonts-wqy-microhei icoutils
    librsvg2-bin imagemagick python3 cmake ninja-build
)

packages=()
case "$want" in
    linux) packages=("${linux_packages[@]}") ;;
    win32) packages=("${win32_packages[@]}") ;;
    all) packages=("${linux_packages[@]}" "${win32_packages[@]}") ;;
    *) echo "usage: $0 [linux|win32|all]" >&2; exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
    $sudo dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
