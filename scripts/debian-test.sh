#!/usr/bin/env bash
# The debian stage: builds the Debian source package with dpkg-buildpackage in a clean
# Debian 12 root (scripts/debian-root.sh, under build/debian), its tests run by
# dh_auto_test, under umask 002; then lintian --pedantic on the source and binary
# packages (nothing may be reported, infos and pedantic tags included), the package's
# contents checked as a user gets them, and the autopkgtests run against the built
# package in that root.
#
#   scripts/debian-test.sh
#
# The source package is build/release's when it was made from this commit (the
# reproducible stage leaves it there); otherwise it is made first. lintian also judges
# that release's .deb, built on this machine outside the root under its umask.
# QUARN_DEBIAN_ROOT_STARTED=1 says that scripts/test.sh already started the root's
# making in the background: the stage waits for it (at most
# QUARN_DEBIAN_ROOT_WAIT_SECONDS, default 1800) instead of starting it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts
base=$root/build/debian
chroot_dir=$base/root
out=$base/out

seconds_since() {
    awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.0f", to - from }'
}
fail() {
    echo "debian: FAILED: $*" >&2
    exit 1
}

# The clean root.
started=$EPOCHREALTIME
if [ "${QUARN_DEBIAN_ROOT_STARTED:-}" = 1 ]; then
    deadline=$((SECONDS + ${QUARN_DEBIAN_ROOT_WAIT_SECONDS:-1800}))
    until [ -s "$chroot_dir.done" ]; do
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "the Debian root was not ready in ${QUARN_DEBIAN_ROOT_WAIT_SECONDS:-1800} s (log: $chroot_dir.log)"
        sleep 2
    done
else
    "$here/debian-root.sh" "$chroot_dir" || true
fi
if [ "$(cat "$chroot_dir.done" 2>/dev/null)" != 0 ]; then
    tail -n 40 "$chroot_dir.log" >&2 || true
    fail "the clean Debian 12 root could not be made (log: $chroot_dir.log)"
fi
echo "debian: clean root ready after $(seconds_since "$started") s of waiting" >&2

# The source package of this commit.
cd "$root"
commit=$(git rev-parse HEAD)
release=$root/build/release
if [ "$(cat "$release/.commit" 2>/dev/null)" != "$commit" ] || ! compgen -G "$release/*.dsc" >/dev/null; then
    release=$base/source
    "$here/release.sh" --source-only --out "$release" || fail "the source package could not be made"
fi
dsc=$(compgen -G "$release/*.dsc" | head -n1)
package=$(sed -n 's/^Source: //p' "$dsc")

# Built inside the root as Debian's builders do, under a umask that lets the group
# write: debhelper must give the package's files their rights itself.
started=$EPOCHREALTIME
rm -rf "$chroot_dir/build" "$out"
mkdir -p "$chroot_dir/build" "$out"
cp "$dsc" "$chroot_dir/build/"
for file in $(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$dsc"); do
    cp "$release/$file" "$chroot_dir/build/"
done
# The root is a mount of its own, as / is: the tests that mount a small or read-only
# folder in a namespace of their own need that.
in_root() {
    unshare --mount --propagation private sh -c '
        root=$1; shift
        mount --rbind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t sysfs sysfs "$root/sys"
        exec chroot "$root" "$@"' sh "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"
}
if ! in_root sh -c "
        umask 002 &&
        cd /build &&
        dpkg-source -x $(basename "$dsc") source &&
        cd source &&
        DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage --build=binary --no-sign
    " >"$base/build.log" 2>&1; then
    tail -n 80 "$base/build.log" >&2
    fail "dpkg-buildpackage failed in the clean root (log: $base/build.log)"
fi
cp "$chroot_dir"/build/*.deb "$out/"
grep -E '^[0-9]+% tests passed|^Total Test time' "$base/build.log" >&2 || true
echo "debian: built and tested in the clean root in $(seconds_since "$started") s" >&2

status=0
debs=("$out"/*.deb)
main_deb=$(ls "$out/${package}"_*.deb | grep -v -- -dbgsym | head -n1)

# lintian: nothing at all, on the source, the root's build and the release's.
release_debs=()
if compgen -G "$release/*.deb" >/dev/null; then
    release_debs=("$release"/*.deb)
fi
# One run per build, so that lintian sees each package beside its debug symbols.
run_lintian() {
    local what=$1 tags lintian_status=0
    shift
    # Tags go to stdout; stderr only warns that root runs it.
    tags=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$@" 2>"$base/lintian.err") ||
        lintian_status=$?
    if [ -n "$tags" ] || [ "$lintian_status" -ne 0 ]; then
        echo "debian: lintian on $what (status $lintian_status):" >&2
        { echo "$tags"; cat "$base/lintian.err"; } >&2
        status=1
    else
        echo "debian: lintian --pedantic: nothing to report on $what" >&2
    fi
}
run_lintian "the source package and the clean root's build" "$dsc" "${debs[@]}"
if [ ${#release_debs[@]} -gt 0 ]; then
    run_lintian "the release's packages" "${release_debs[@]}"
fi

# What a user gets from installing it.
if ! python3 "$root/tests/packaging/check_deb.py" --deb "$main_deb" --work "$base/check" \
        --exe GetQuarnMusicFile --exe quarn-resolve \
        $(printf -- '--icon-size %s ' 16 24 32 48 64 128 256) \
        --desktop-file-validate "$(command -v desktop-file-validate)"; then
    echo "debian: the package's contents are wrong (above)" >&2
    status=1
fi

# With tests and without (the release's nocheck build), the package holds the same files.
if [ ${#release_debs[@]} -gt 0 ]; then
    release_main=$(printf '%s\n' "${release_debs[@]}" | grep -v -- -dbgsym | head -n1)
    listing() { dpkg-deb --contents "$1" | awk '{ print $1, $2, $NF }' | LC_ALL=C sort -k3; }
    if ! diff <(listing "$release_main") <(listing "$main_deb") >&2; then
        echo "debian: the release's package and the one built with tests hold different files (above)" >&2
        status=1
    fi
fi

# The autopkgtests, against the package just built, in the same root.
started=$EPOCHREALTIME
rm -rf "$base/autopkgtest"
if ! unshare --mount --propagation private sh -c '
        root=$1; shift
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        exec "$@"' sh "$chroot_dir" \
        autopkgtest --output-dir "$base/autopkgtest" "$main_deb" "$dsc" -- chroot "$chroot_dir" \
        >"$base/autopkgtest.log" 2>&1; then
    tail -n 60 "$base/autopkgtest.log" >&2
    echo "debian: autopkgtest failed (log: $base/autopkgtest.log)" >&2
    status=1
fi
sed -n '/@@@@ summary$/,$p' "$base/autopkgtest.log" | grep -E '^[a-z-]+ +(PASS|FAIL|SKIP)' >&2 || true
echo "debian: autopkgtest took $(seconds_since "$started") s" >&2

[ "$status" -eq 0 ] || fail "see above"
echo "debian: source and binary packages built in a clean Debian 12 root, lintian clean, autopkgtest passed" >&2
