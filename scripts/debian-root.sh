#!/usr/bin/env bash
# Makes the clean Debian 12 root that the debian stage builds and tests the package in:
# debootstrap's buildd variant, from the mirror this machine's apt already uses, with
# the package's Build-Depends (debian/control, tests included) installed. A root made
# before is kept: as it is for the same debian/control, with what a changed one adds.
#
#   scripts/debian-root.sh ROOT
#
# Writes ROOT.done when it ends, holding its exit status, so that a stage can wait for
# a run started in the background (scripts/test.sh starts it while the other stages
# compile). Its output goes to ROOT.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$(realpath -m "${1:?usage: debian-root.sh ROOT}")
suite=bookworm

mkdir -p "$(dirname "$target")"
rm -f "$target.done"
trap 'echo $? >"$target.done"' EXIT
exec >"$target.log" 2>&1

# The mirrors of the suite in apt's sources, deb822 or one-line; read, never changed.
mirrors() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '
            function flush() {
                if (uri != "" && (" " suites " ") ~ (" " suite " ") && (" " types " ") ~ / deb /) print uri
                uri = suites = types = ""
            }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "uris:" { uri = $2 }
            tolower($1) == "suites:" { $1 = ""; suites = $0 }
            tolower($1) == "types:" { $1 = ""; types = $0 }
            END { flush() }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        # deb [options] URI SUITE COMPONENT...
        sed -e 's/\[[^]]*\]//' "$file" | awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2 }'
    done
}
url=$(mirrors | head -n1)
if [ -z "$url" ]; then
    echo "debian-root.sh: apt's sources name no mirror of $suite" >&2
    exit 1
fi

stamp=$(sha256sum "$root/debian/control" | cut -d' ' -f1)
made=$(cat "$target/.quarn-build-depends" 2>/dev/null || true)
if [ "$made" = "$stamp" ]; then
    echo "debian-root.sh: $target is ready (same Build-Depends)"
    exit 0
fi

if [ -z "$made" ]; then
    rm -rf "$target"
    echo "debian-root.sh: debootstrap $suite from $url into $target"
    debootstrap --variant=buildd "$suite" "$target" "$url"
else
    # A root made before Build-Depends changed gets what they add; a fresh machine (CI)
    # always starts from debootstrap.
    echo "debian-root.sh: bringing $target up to the new Build-Depends"
fi

# apt-get build-dep reads a source tree's debian/control; the root needs no more of it.
mkdir -p "$target/tmp/build-depends/debian"
cp "$root/debian/control" "$target/tmp/build-depends/debian/"
unshare --mount --propagation private sh -c '
    mount -t proc proc "$1/proc"
    chroot "$1" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 sh -c "
        apt-get update -qq &&
        apt-get build-dep -y -qq --no-install-recommends /tmp/build-depends &&
        apt-get clean"
' sh "$target"
rm -rf "$target/tmp/build-depends"
echo "$stamp" >"$target/.quarn-build-depends"
echo "debian-root.sh: $target is ready"
