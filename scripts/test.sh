#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   --sanitize   build and test with AddressSanitizer and UBSan (build-asan/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" test
dir="$root/build" flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DREZ_TESTS=ON)
if [ "${1:-}" = --sanitize ]; then
  dir="$root/build-asan" flags=(-DCMAKE_BUILD_TYPE=Debug -DREZ_SANITIZE=ON -DREZ_TESTS=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S "$root" -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
ctest --output-on-failure --timeout 300 -j"$(nproc)"
