#!/usr/bin/env bash
# Installs the Debian 12 packages that a set of tasks needs; does nothing when they are
# all present. Never changes the machine's package sources.
# Usage: scripts/install-deps.sh [SET...]   (default: all)
#   run     building the Linux programs and running them (scripts/run.sh)
#   linux   run, plus the tools of the linux and asan test stages
#   fuzz    run, plus clang and its fuzzing and sanitizer runtimes
#   win32   the Windows cross build, its installer (nsis) and Wine
#   release every artefact of a release (scripts/release.sh): Debian's packaging tools,
#           the Build-Depends and the Windows cross build without Wine
#   reproducible  release, plus diffoscope and the locale data of the reproducible stage
#   debian  the debian stage: debootstrap, lintian, autopkgtest, and the source package
#   all     every set
set -euo pipefail

run_packages=(
    build-essential cmake ninja-build pkg-config
    libcurl4-openssl-dev libssl-dev libidn2-dev nlohmann-json3-dev libcli11-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    librsvg2-bin gettext
    fonts-wqy-microhei qt6-translations-l10n qt6-l10n-tools
)
linux_packages=(
    git python3 libgtest-dev googletest libbenchmark-dev libssl-dev zlib1g-dev
    imagemagick icoutils desktop-file-utils appstream lintian dpkg-dev file openssl strace
    xvfb x11-utils openbox time tmux zsh fish nginx-light tinyproxy-bin
    at-spi2-core dbus-daemon python3-pyatspi
)
fuzz_packages=(
    clang libclang-rt-14-dev llvm
)
win32_packages=(
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 g++-mingw-w64-x86-64-win32 fonts-wine nsis
    wine wine32:i386 wine64 xvfb x11-utils locales fonts-wqy-microhei icoutils
    librsvg2-bin imagemagick python3 cmake ninja-build libcli11-dev nlohmann-json3-dev gettext
    openssl tinyproxy-bin
)
release_packages=(
    git xz-utils dpkg-dev debhelper
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 nsis icoutils imagemagick
)
reproducible_packages=(
    diffoscope-minimal locales
)
debian_packages=(
    git xz-utils dpkg-dev debootstrap lintian autopkgtest python3 desktop-file-utils appstream
)

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(all)
packages=()
for set in "${sets[@]}"; do
    case "$set" in
        run) packages+=("${run_packages[@]}") ;;
        linux) packages+=("${run_packages[@]}" "${linux_packages[@]}") ;;
        fuzz) packages+=("${run_packages[@]}" "${fuzz_packages[@]}") ;;
        win32) packages+=("${win32_packages[@]}") ;;
        release) packages+=("${run_packages[@]}" "${release_packages[@]}") ;;
        reproducible) packages+=("${run_packages[@]}" "${release_packages[@]}" "${reproducible_packages[@]}") ;;
        debian) packages+=("${debian_packages[@]}") ;;
        all) packages+=("${run_packages[@]}" "${linux_packages[@]}" "${fuzz_packages[@]}" "${win32_packages[@]}"
                        "${release_packages[@]}" "${reproducible_packages[@]}" "${debian_packages[@]}") ;;
        *) echo "usage: $0 [run|linux|fuzz|win32|release|reproducible|debian|all ...]" >&2; exit 64 ;;
    esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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
