#!/usr/bin/env bash
# Proves the install rules and the Debian package from a clean build:
# `cmake --install` puts the tool and its manual page where man finds them;
# the .deb has a computed Depends line, a compressed manual page and
# changelog and a machine-readable copyright file, lintian finds no error or
# warning in it, the tool in it is hardened, and it runs from the package
# unpacked into a temporary root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build_folder.sh"
bash "$root/scripts/install-deps.sh" package-test
work=$(mktemp -d "${TMPDIR:-/tmp}/rez-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

configure_preset package
rm -f "$build"/rezarezop_*.deb
cmake --build "$build" -j"$(nproc)" --target rezarezop >/dev/null

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/rezarezop" ] || fail "no bin/rezarezop under the install prefix"
[ -f "$prefix/share/man/man1/rezarezop.1" ] || fail "no share/man/man1/rezarezop.1 under the install prefix"
found=$(man -M "$prefix/share/man" -w rezarezop 2>/dev/null) || fail "man does not find the installed page"
[ "$found" = "$prefix/share/man/man1/rezarezop.1" ] || fail "man found $found"

(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/rezarezop_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb"
deb=${debs[0]}
info=$(dpkg-deb -I "$deb")
grep -Eq '^ Depends: .*libc6' <<<"$info" || fail "no computed Depends line: $info"
grep -q '^ Section: utils$' <<<"$info" || fail "section is not utils"
grep -q '^ Maintainer: .*<.*@.*>$' <<<"$info" || fail "no maintainer"
grep -q '^ Description: ..' <<<"$info" || fail "no description"
contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/share/man/man1/rezarezop\.1\.gz$' <<<"$contents" || fail "no compressed manual page: $contents"
grep -q ' \./usr/bin/rezarezop$' <<<"$contents" || fail "no /usr/bin/rezarezop"
grep -q ' \./usr/share/doc/rezarezop/changelog\.gz$' <<<"$contents" || fail "no compressed changelog"
grep -q ' \./usr/share/doc/rezarezop/copyright$' <<<"$contents" || fail "no copyright file"
# Informational tags are advice; errors and warnings fail the test.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> >(grep -v 'root privileges' >&2) ||
  fail "lintian found errors or warnings"

unpacked="$work/root"
dpkg -x "$deb" "$unpacked"
# Hardened as Debian builds its packages: position-independent, relocations
# read-only and bound at start, the C library's checked functions called.
binary="$unpacked/usr/bin/rezarezop"
grep -q 'FLAGS_1.*NOW.*PIE' <<<"$(readelf -d "$binary")" || fail "not a position-independent executable bound now"
grep -q GNU_RELRO <<<"$(readelf -lW "$binary")" || fail "no read-only relocations"
grep -Eq ' U __[a-z0-9_]+_chk@' <<<"$(nm -D "$binary")" || fail "no fortified C library call"
gzip -t "$unpacked/usr/share/man/man1/rezarezop.1.gz" || fail "the manual page is not gzip data"
version=$(dpkg-deb -f "$deb" Version)
[ "$(gzip -dc "$unpacked/usr/share/doc/rezarezop/changelog.gz" | head -n 1)" = "rezarezop ($version) unstable; urgency=medium" ] ||
  fail "the changelog does not start with version $version"
cd "$work"
out=$("$unpacked/usr/bin/rezarezop" --version)
[ "$out" = "rezarezop $version" ] || fail "--version from the package said: $out"
left=$(find "$work" -mindepth 1 -maxdepth 1 ! -name prefix ! -name root)
[ -z "$left" ] || fail "--version left a file behind: $left"
echo "package test: $(basename "$deb") installs and runs ($out); Depends: $(dpkg-deb -f "$deb" Depends)"
