#!/usr/bin/env bash
# Builds the tool (optimised) and starts it in a fresh copy of a demo game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DREZ_TESTS=OFF >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" >/dev/null
game=$(mktemp -d "${TMPDIR:-/tmp}/varn-demo.XXXXXX")
"$root/build-release/make_game" "$game" demo
echo "Demo game directory: $game"
cd "$game"
status=0
"$root/build-release/rezarezop" || status=$?
echo "rezarezop ended with status $status; the mail files are in $game"
exit "$status"
