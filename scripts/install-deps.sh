#!/usr/bin/env bash
# Installs what the build needs on Debian: `build` for the tool alone,
# `test` (the default) for the tests too, `package` for `cpack -G DEB`,
# `package-test` for scripts/package-test.sh, `fuzz` for the fuzz targets. As root it installs what is missing; otherwise it names
# the packages and stops.
set -euo pipefail
want=${1:-test}

packages=(g++ cmake make)
case $want in
  test) packages+=(pkg-config libgtest-dev libvterm-dev util-linux man-db tmux screen shellcheck) ;;
  package) packages+=(dpkg-dev file gzip) ;;  # dpkg-shlibdeps, which needs file, computes Depends
  package-test) packages+=(dpkg-dev file gzip man-db lintian) ;;
  fuzz) packages+=(clang-16 libclang-rt-16-dev pkg-config libvterm-dev) ;;  # libFuzzer's runtime; libvterm renders line entry's screen
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
