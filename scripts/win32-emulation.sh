#!/usr/bin/env bash
# Makes this machine run 32-bit x86 programs, as Wine needs for GetQuarnMusicFile.exe
# and its 32-bit tests, and prints how they run here.
#
#   scripts/win32-emulation.sh
#
# Where the kernel refuses them, registers user-mode emulation with binfmt_misc: a
# static qemu-i386 from qemu-user 8 or newer (Debian 12's own 7.2 takes over a minute
# to start one Wine process), taken from the backports suite of the Debian mirror this
# machine already uses. apt runs with a configuration of its own inside the build
# tree, so the machine's package sources and lists stay as they are.
#
# Registering needs root (or sudo without a password) and is machine-wide, unless this
# runs in a user namespace of its own (unshare --user --map-root-user --mount), whose
# binfmt_misc is its own. The emulator is kept in build/emulation; the registration
# holds the file open, so it keeps working when the build tree goes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/qemu-i386
dir=$root/build/emulation
emulator=$dir/qemu-i386
probe=/usr/lib/wine/wine # Wine's 32-bit loader: what has to run
# i386 ELF executables and shared objects, as qemu registers them.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

fail() {
    echo "win32-emulation.sh: $*" >&2
    exit 1
}

runs_32bit() {
    # A slow emulator takes long per process, but it does run them.
    timeout 300 "$probe" --version >/dev/null 2>&1
}

emulated() {
    [ -f "$entry" ] && head -n1 "$entry" | grep -qx enabled
}

describe() {
    if emulated; then
        local interpreter
        interpreter=$(sed -n 's/^interpreter //p' "$entry")
        echo "32-bit programs: emulated by $(qemu_version "$interpreter" || echo "an emulator") ($interpreter)"
    else
        echo "32-bit programs: native"
    fi
}

# "qemu-i386 version 10.0.2 (...)" -> "qemu-i386 10.0.2"
qemu_version() {
    "$1" --version 2>/dev/null | sed -n '1s/^\(qemu-i386\) version \([0-9.]*\).*/\1 \2/p' | grep .
}

major_version() {
    qemu_version "$1" | sed 's/.* \([0-9]*\)\..*/\1/'
}

[ -x "$probe" ] || fail "$probe is missing: run scripts/install-deps.sh win32"
if runs_32bit; then
    describe
    exit 0
fi
started=$EPOCHREALTIME

sudo=
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null \
        || fail "this kernel runs no 32-bit programs, and registering an emulator for them with binfmt_misc needs root (or sudo without a password)"
    sudo="sudo -n"
fi
# binfmt_misc takes the emulator's path between colons, on one line.
case "$emulator" in
    *:* | *$'\n'*) fail "$emulator cannot be registered: its path holds ':' or a line break" ;;
esac

# The emulator: qemu-user from the backports suite, through a private apt configuration.
fetch_emulator() {
    local codename mirror keyring apt_dir deb
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release: not a Debian release"
    # The mirror of this release's main suite in the machine's sources (read from the
    # sources themselves: apt's lists may not be there).
    mirror=$(apt-get indextargets --no-release-info --format '$(TARGET_OF) $(RELEASE) $(REPO_URI)' 2>/dev/null \
        | awk -v suite="$codename" '$1 == "deb" && $2 == suite { print $3; exit }')
    [ -n "$mirror" ] || fail "no Debian mirror for $codename among this machine's package sources"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -f "$keyring" ] || fail "$keyring is missing (package debian-archive-keyring)"

    apt_dir=$dir/apt
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" \
        "$apt_dir/preferences.d" "$apt_dir/download"
    : >"$apt_dir/status"
    echo "deb [signed-by=$keyring] $mirror $codename-backports main" >"$apt_dir/sources.list"
    local apt_options=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::State::Status=$apt_dir/status"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Architectures::=$(dpkg --print-architecture)"
    )
    # apt's own user could not write into a build tree owned by root.
    [ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)
    echo "win32-emulation.sh: fetching qemu-user from $mirror $codename-backports" >&2
    apt-get "${apt_options[@]}" -qq update || fail "cannot read $mirror $codename-backports"
    (cd "$apt_dir/download" && apt-get "${apt_options[@]}" -qq download qemu-user) \
        || fail "cannot download qemu-user from $mirror $codename-backports"
    deb=$(find "$apt_dir/download" -name 'qemu-user_*.deb' | head -n1)
    # Only the one static program of the package's 370 MB.
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/qemu-i386 >"$emulator.new" \
        || fail "no usr/bin/qemu-i386 in $(basename "$deb")"
    chmod 755 "$emulator.new"
    mv "$emulator.new" "$emulator"
    rm -rf "$apt_dir"
}

mkdir -p "$dir"
exec 9>"$dir.lock"
flock 9
if runs_32bit; then # another run has just registered it
    describe
    exit 0
fi
if [ ! -x "$emulator" ] || [ "$(major_version "$emulator" || echo 0)" -lt 8 ]; then
    fetch_emulator
fi
version=$(major_version "$emulator") || fail "$emulator does not run"
[ "$version" -ge 8 ] || fail "$emulator is qemu $version; 8 or newer is needed"

if [ ! -e "$binfmt/register" ]; then
    $sudo mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount binfmt_misc on $binfmt"
fi
# An entry of that name that did not run them (disabled, or a missing interpreter) goes.
if [ -f "$entry" ]; then
    echo -1 | $sudo tee "$entry" >/dev/null || fail "cannot remove the old $entry"
fi
# O and F: the kernel opens the emulator now and keeps it (so it also works in chroots
# and after the build tree is removed); C: set-user-ID programs keep their credentials.
printf '%s' ":qemu-i386:M::$magic:$mask:$emulator:OCF" | $sudo tee "$binfmt/register" >/dev/null \
    || fail "cannot register $emulator with binfmt_misc"
runs_32bit || fail "32-bit programs still do not run with $emulator registered"
describe
awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { printf "win32-emulation.sh: set up in %.1f s\n", to - from }' >&2
