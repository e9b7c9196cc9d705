# shellcheck shell=bash
# Sourced by the scripts: a build folder of one of the presets in
# CMakePresets.json, configured.
#   configure_preset PRESET [CMAKE ARGUMENTS...]   sets $build to its folder
# The folder is build/PRESET in the tree. Where this user cannot write there
# (root built there first, or the tree is root's), it is one below
# ${XDG_CACHE_HOME:-~/.cache}/rezarezop/ named after the tree, and a line on
# standard error says so. REZ_WERROR=ON makes warnings errors (CI sets it).

# Whether this user can write the folder and everything already in it, or
# create it.
can_build_in() {
  local dir=$1
  if [ -e "$dir" ]; then
    [ -d "$dir" ] && [ -z "$(find "$dir" ! -writable -print -quit 2>/dev/null)" ]
    return
  fi
  while [ ! -e "$dir" ]; do dir=$(dirname "$dir"); done
  [ -d "$dir" ] && [ -w "$dir" ]
}

configure_preset() {
  local preset=$1 tree
  shift
  tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="$tree/build/$preset"
  if ! can_build_in "$build"; then
    local cache=${XDG_CACHE_HOME:-}
    # A relative XDG_CACHE_HOME is to be ignored, as the XDG rules say.
    [ "${cache#/}" != "$cache" ] || cache=${HOME:-/nonexistent}/.cache
    local other
    other="$cache/rezarezop/$(basename "$tree")-$(printf %s "$tree" | cksum | cut -d' ' -f1)/$preset"
    if ! can_build_in "$other"; then
      echo "$(basename "$0"): cannot write $build (it or the tree belongs to another user), nor $other;" \
        "build as the owner, or set XDG_CACHE_HOME to a folder of yours" >&2
      exit 1
    fi
    echo "$(basename "$0"): $build is not writable by $(id -un); building in $other" >&2
    build=$other
    mkdir -p "$build"
  fi
  (cd "$tree" && cmake --preset "$preset" -S "$tree" -B "$build" -DREZ_WERROR="${REZ_WERROR:-OFF}" "$@" >/dev/null)
}
