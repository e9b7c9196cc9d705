#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the fuzz preset, build/fuzz/) and
# runs each from its seed corpus in fuzz/corpus/ for a bounded time.
#   bash scripts/fuzz.sh [SECONDS [FLAG...]]   seconds per target (default 30),
#                                             and libFuzzer flags (-jobs=4 -workers=4)
# New inputs go to build/fuzz/corpus/, a crash to build/fuzz/crashes/; a
# crash ends the script with the fuzzer's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/build_folder.sh"
seconds=${1:-30}
shift $(( $# > 0 ? 1 : 0 ))
bash "$root/scripts/install-deps.sh" fuzz
targets=(line_entry_fuzzer player_count_fuzzer mail_append_fuzzer)
configure_preset fuzz
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
mkdir -p "$build/crashes"
# The targets work in a scratch folder below this one, which goes even when a
# target crashes; the logs stay in the build folder: the target's in
# build/fuzz/<target>.log, its workers' (-jobs) in build/fuzz/logs/<target>/,
# where each target runs.
scratch=$(mktemp -d "$( [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/rez-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export REZ_FUZZ_SCRATCH=$scratch
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/logs/$t"
  # A message of 25 full lines and a mail file need room; the others stay small.
  maxLen=4096
  [ "$t" = mail_append_fuzzer ] && maxLen=8192
  status=0
  (cd "$build/logs/$t" &&
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -max_len="$maxLen" -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$t-" "$@" "$build/corpus/$t" "$root/fuzz/corpus/$t") \
    >"$build/$t.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$build/$t.log"
    echo "fuzz: $t failed (status $status); the input is in $build/crashes/"
    exit "$status"
  fi
  echo "fuzz: $t: $(grep -E '^#[0-9]+.*DONE' "$build/$t.log" | tail -n 1)"
done
