#!/usr/bin/env bash
# Builds the tool (the release preset) and starts it in a fresh copy of a
# demo game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build_folder.sh"
bash "$root/scripts/install-deps.sh" build
configure_preset release
cmake --build "$build" -j"$(nproc)" >/dev/null
game=$(mktemp -d "${TMPDIR:-/tmp}/varn-demo.XXXXXX")
"$build/make_game" "$game" demo
echo "Demo game directory: $game"
cd "$game"
status=0
"$build/rezarezop" || status=$?
echo "rezarezop ended with status $status; the mail files are in $game"
exit "$status"
