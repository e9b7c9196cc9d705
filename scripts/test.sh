#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   (no option)  the dev preset: RelWithDebInfo with the tests (build/dev/)
#   --sanitize   the asan preset: AddressSanitizer and UBSan (build/asan/)
# Run by another user than the one who built there first, it builds in a
# folder of that user's (see build_folder.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build_folder.sh"
bash "$root/scripts/install-deps.sh" test
preset=dev
if [ "${1:-}" = --sanitize ]; then
  preset=asan
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
configure_preset "$preset"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure --timeout 300 -j"$(nproc)"
