#!/usr/bin/env bash
# Builds every artefact of a release from the last commit, the same bytes whoever builds
# it wherever: the Debian source package and what Debian's tools build from it, and the
# Windows zip and installer, built from that same source.
#
#   scripts/release.sh [--out DIR] [--source-only]
#
# DIR (default build/release) receives the artefacts and SHA256SUMS; the build itself
# happens beside it, in DIR.work. --source-only makes the Debian source package alone.
# SOURCE_DATE_EPOCH, when set, is the time every file carries; otherwise the last
# commit's. Changes not yet committed are not in the release.
#
# Needs the "release" set of scripts/install-deps.sh (Debian's packaging tools, the
# Build-Depends, the Windows cross tools and nsis).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

out=$root/build/release
source_only=
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$(realpath -m "${2:?--out needs a folder}"); shift 2 ;;
        --source-only) source_only=1; shift ;;
        *) echo "usage: $0 [--out DIR] [--source-only]" >&2; exit 64 ;;
    esac
done
work=$out.work

cd "$root"
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release.sh: uncommitted changes are left out: the release is made from $commit" >&2
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
package=$(dpkg-parsechangelog -l debian/changelog -S Source)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${version%-*}
tree=$work/$package-$upstream

rm -rf "$out" "$work"
mkdir -p "$out" "$work"

# The upstream archive holds the commit's files without debian/, with the rights git
# records whatever the local git configuration says; xz on one thread packs the same
# bytes every time.
git -c tar.umask=0022 archive --format=tar --prefix="$package-$upstream/" "$commit" -- . ':(exclude)debian' |
    xz -9 -T1 >"$work/${package}_$upstream.orig.tar.xz"
tar -xf "$work/${package}_$upstream.orig.tar.xz" -C "$work"
git -c tar.umask=0022 archive --format=tar "$commit" -- debian | tar -xf - -C "$tree"

(cd "$work" && dpkg-source --build "$package-$upstream" >&2)
release_files=("${package}_$upstream.orig.tar.xz" "${package}_$version.debian.tar.xz" "${package}_$version.dsc")

if [ -z "$source_only" ]; then
    # The binary packages as Debian's builders make them, tests left to the test stages.
    (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage --build=binary --no-sign --build-profiles=nocheck >&2)
    for deb in "$work"/*.deb; do
        release_files+=("$(basename "$deb")")
    done

    # The Windows packages, from the same source tree.
    (cd "$tree" &&
        cmake --preset win32 -DQUARN_BUILD_TESTS=OFF >&2 &&
        cmake --build --preset win32 >&2 &&
        cpack --config build/win32/CPackConfig.cmake -B "$work/win32" >&2)
    for package_file in "$work"/win32/*.zip "$work"/win32/*-setup.exe; do
        cp "$package_file" "$work/"
        release_files+=("$(basename "$package_file")")
    done
fi

for file in "${release_files[@]}"; do
    cp "$work/$file" "$out/"
done
(cd "$out" && LC_ALL=C sha256sum -- "${release_files[@]}" | LC_ALL=C sort -k2 >SHA256SUMS)
echo "$commit" >"$out/.commit"
echo "release.sh: $out, from $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):" >&2
cat "$out/SHA256SUMS" >&2
