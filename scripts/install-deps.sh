#!/usr/bin/env bash
# Installs what the build needs on Debian: `build` for the tool alone,
# `test` (the default) for the tests too, `package` for the .deb, `fuzz` for
# the fuzz targets. As root it installs what is missing; otherwise it names
# the packages and stops.
set -euo pipefail
want=${1:-test}

packages=(g++ cmake make)
case $want in
  test) packages+=(pkg-config libgtest-dev libvterm-dev util-linux man-db tmux screen) ;;
  package) packages+=(dpkg-dev file man-db gzip lintian) ;;
  fuzz) packages+=(clang-16 libclang-rt-16-dev) ;;  # libFuzzer's runtime is the second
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
