#!/usr/bin/env bash
# Builds the libcurl that the Linux programs link in: Debian's own curl source, at the
# version of this machine's libcurl and with Debian's patches, configured for what the
# programs use (HTTP/1.1, HTTPS on the system's OpenSSL, FTP, gzip and deflate, IDN
# host names, the threaded resolver) and nothing else.
#
# Why: the system's libcurl brings 32 shared libraries (LDAP, Kerberos, SSH, RTMP with
# GnuTLS, ...) that every start of quarn-resolve loads and relocates before main, about
# two thirds of its time on a small page. OpenSSL, zlib and libidn2 stay the system's,
# so their security updates apply without a rebuild; a curl update needs this script
# again, which the stamp below notices.
#
# Usage: scripts/build-curl.sh [DEPS_DIR]      (default: build/deps)
# Installs into DEPS_DIR/curl (lib/libcurl.a, include/curl) and prints that directory.
# Does nothing when it is already built from the same source and options.
# CMake uses DEPS_DIR/curl when it is there, otherwise the system's libcurl.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${1:-$root/build/deps}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
install=$deps/curl

configure_options=(
    --disable-shared --enable-static --with-pic --disable-dependency-tracking
    --with-openssl --with-zlib --with-libidn2 --enable-threaded-resolver
    --with-ca-bundle=/etc/ssl/certs/ca-certificates.crt --with-ca-path=/etc/ssl/certs
    --without-brotli --without-zstd --without-libpsl --without-nghttp2 --without-nghttp3
    --without-ngtcp2 --without-libssh2 --without-libssh --without-librtmp --without-gssapi
    --without-libgsasl --disable-ldap --disable-ldaps --disable-rtsp --disable-dict
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb
    --disable-smtp --disable-gopher --disable-mqtt --disable-file --disable-manual
    --disable-cookies --disable-alt-svc --disable-hsts --disable-netrc --disable-ntlm-wb
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

version=$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev 2>/dev/null) || {
    echo "build-curl.sh: libcurl4-openssl-dev is not installed (scripts/install-deps.sh)" >&2
    exit 1
}
stamp="curl $version; $(dpkg-buildflags --get CFLAGS); ${configure_options[*]}"

exec 9>"$deps/curl.lock"
flock 9
if [ -f "$install/.quarn-stamp" ] && [ "$(cat "$install/.quarn-stamp")" = "$stamp" ]; then
    echo "$install"
    exit 0
fi

# Debian's source packages, from the mirrors the machine already uses: it lists binary
# packages only by default.
if ! apt-cache showsrc curl 2>/dev/null | grep -c '^Package: curl' >/dev/null; then
    echo "build-curl.sh: adding Debian's source package lists" >&2
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -n 's/^Types: deb$/Types: deb-src/p; /^URIs:/p; /^Suites:/p; /^Components:/p; /^Signed-By:/p; /^$/p' \
            /etc/apt/sources.list.d/debian.sources | $sudo tee /etc/apt/sources.list.d/quarn-deb-src.sources >/dev/null
    elif grep -q '^deb ' /etc/apt/sources.list 2>/dev/null; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $sudo tee /etc/apt/sources.list.d/quarn-deb-src.list >/dev/null
    else
        echo "build-curl.sh: no Debian package lists found to derive source lists from" >&2
        exit 1
    fi
    $sudo apt-get update -qq
fi

work=$(mktemp -d "$deps/curl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
(
    cd "$work"
    # Downloaded as root only because apt's own user cannot write here; nothing is run.
    apt-get source -qq --download-only "curl=$version" >/dev/null 2>&1 \
        || apt-get source -qq --download-only curl >/dev/null
    # apt has checked the files against Debian's signed lists; the uploader's own
    # signature cannot be checked without debian-keyring, which dpkg-source reports.
    dpkg-source -x ./curl_*.dsc src >dpkg-source.log 2>&1 || { cat dpkg-source.log >&2; exit 1; }
    cd src
    CFLAGS="$(dpkg-buildflags --get CFLAGS)" CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        ./configure -q --prefix="$work/install" "${configure_options[@]}" >/dev/null
    make -s -j"$(nproc)" -C lib >/dev/null
    make -s -C lib install >/dev/null
    make -s -C include install >/dev/null
)
rm -rf "$install"
mv "$work/install" "$install"
printf '%s' "$stamp" >"$install/.quarn-stamp"
echo "build-curl.sh: built $(ls "$work"/curl_*.dsc | xargs -n1 basename) into $install" >&2
echo "$install"
