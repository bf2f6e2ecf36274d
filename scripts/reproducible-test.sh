#!/usr/bin/env bash
# The reproducible stage: builds the whole release twice (scripts/release.sh, tests
# off), in two folders, under different umasks, languages and time zones, and at two
# times of day, and compares every artefact byte for byte: the Debian source and binary
# packages, the Windows executables and English libraries, the zip and the installer.
# A difference fails the stage and shows diffoscope's report of it.
#
#   scripts/reproducible-test.sh
#
# The first build stays as build/release, for the debian stage and for shipping; the
# builds' logs are in build/reproducible/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts
base=$root/build/reproducible

seconds_since() {
    awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.0f", to - from }'
}

# A language the system lacks is no other language: glibc falls back to C.
if ! locale -a 2>/dev/null | grep -qix "zh_CN.utf8"; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

rm -rf "$base"
mkdir -p "$base"
# name  umask  locale  time zone: two folders of different lengths, too.
builds=(
    "a 002 zh_CN.UTF-8 Asia/Shanghai"
    "second-build 022 C.UTF-8 UTC"
)
for build in "${builds[@]}"; do
    read -r name mask language zone <<<"$build"
    started=$EPOCHREALTIME
    echo "reproducible: building $name (umask $mask, $language, TZ=$zone) at $(date -u +%T) UTC" >&2
    if ! (umask "$mask" && export LANG=$language LC_ALL=$language TZ=$zone &&
          nice -n 5 "$here/release.sh" --out "$base/$name") >"$base/$name.log" 2>&1; then
        tail -n 60 "$base/$name.log" >&2
        echo "reproducible: FAILED: the $name build failed (log: $base/$name.log)" >&2
        exit 1
    fi
    echo "reproducible: $name built in $(seconds_since "$started") s" >&2
done

# What ships, and the Windows programs inside the zip and the installer as they were
# built; a name a line, "win32/..." for those in the Windows build tree.
windows_programs=(src/app/GetQuarnMusicFile.exe src/app/GetQuarnMusicFileENU.dll src/app/GetQuarnMusicFileENG.dll
                  src/cli/quarn-resolve.exe)
names() {
    (cd "$1" && find . -maxdepth 1 -type f ! -name '.*' -printf '%P\n')
    printf 'win32/%s\n' "${windows_programs[@]}"
}
path_of() {
    case "$2" in
        win32/*) printf '%s' "$(find "$1.work" -mindepth 1 -maxdepth 1 -type d -name '*-*' | head -n1)/build/$2" ;;
        *) printf '%s' "$1/$2" ;;
    esac
}
first=$base/a
second=$base/second-build
status=0
if ! diff <(names "$first" | LC_ALL=C sort) <(names "$second" | LC_ALL=C sort) >&2; then
    echo "reproducible: the two builds made different sets of files (above)" >&2
    status=1
fi
while read -r name; do
    one=$(path_of "$first" "$name")
    two=$(path_of "$second" "$name")
    if [ ! -f "$one" ] || [ ! -f "$two" ]; then
        echo "reproducible: $name is missing from a build" >&2
        status=1
        continue
    fi
    sum_one=$(sha256sum "$one" | cut -d' ' -f1)
    sum_two=$(sha256sum "$two" | cut -d' ' -f1)
    if [ "$sum_one" = "$sum_two" ]; then
        printf 'same       %s  %s\n' "$sum_one" "$name" >&2
    else
        printf 'DIFFERENT  %s  %s\n           %s\n' "$sum_one" "$name" "$sum_two" >&2
        diffoscope --no-progress --text - "$one" "$two" >&2 || true
        status=1
    fi
done < <(names "$first" | LC_ALL=C sort)
if [ "$status" -ne 0 ]; then
    echo "reproducible: FAILED: the builds differ (see above)" >&2
    exit 1
fi

# The first build is the release; the second has shown what it had to.
rm -rf "$root/build/release" "$second" "$second.work" "$first.work"
mv "$first" "$root/build/release"
echo "reproducible: every artefact is the same in both builds; the release is in build/release" >&2
