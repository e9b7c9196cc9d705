#!/usr/bin/env bash
# Benchmarks, each a ratio against a floor run side by side, over RUNS runs
# (default 5): prints min, median and max of the ratios.
#   1. delivery to 9,999 players (2 KiB mail files ending in 1Ah), input and
#      output redirected, against bench/deliver_floor.cpp
#   2. count of a 1 GiB PLAYER.DAT in the page cache (run aborted at the first
#      line), against cat PLAYER.DAT > /dev/null
#   3. peak memory of run 2 against the same run on an empty PLAYER.DAT
#   4. terminal bytes per key of line entry (bench/typing.cpp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
bash "$root/scripts/install-deps.sh" build
build="$root/build-release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DREZ_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
tool="$build/rezarezop" typing="$build/typing" measure="$build/measure" floor="$build/deliver_floor" make="$build/make_game"
work=$(mktemp -d "${TMPDIR:-/tmp}/rez-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "seconds kib" of one run of the command; its stdin/stdout as given.
timed() { "$measure" "$@" 2>&1 >/dev/null | tail -n 1; }

summary() {  # name, then the ratios
  local name=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v name="$name" '
    { r[NR] = $1 }
    END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
          printf "%-34s min %.3f  median %.3f  max %.3f  (%d runs)\n", name, r[1], m, r[NR], NR }'
}

# 1. Delivery.
players=9999 size=2048
deliver=()
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/d" && "$make" "$work/d" players "$players" && "$make" "$work/d" mails "$players" "$size"
  sync
  t_tool=$(cd "$work/d" && printf 'Hello\r\n\r\n\r' | timed "$tool" | cut -d' ' -f1)
  rm -rf "$work/d" && "$make" "$work/d" players "$players" && "$make" "$work/d" mails "$players" "$size"
  sync
  t_floor=$(cd "$work/d" && timed "$floor" "$players" "$size" </dev/null | cut -d' ' -f1)
  deliver+=("$(awk -v a="$t_tool" -v b="$t_floor" 'BEGIN { printf "%.4f", a / b }')")
done
summary "delivery, 9999 players (target 1.3)" "${deliver[@]}"

# 2 and 3. Count of 1 GiB.
"$make" "$work/c" bigplayers $((1 << 30))
mkdir -p "$work/e" && : >"$work/e/PLAYER.DAT"
cat "$work/c/PLAYER.DAT" >/dev/null  # into the page cache
count=() memory=()
for ((i = 1; i <= runs; i++)); do
  read -r t_tool kib_big < <(cd "$work/c" && printf '\r' | timed "$tool")
  read -r t_cat _ < <(timed sh -c "cat '$work/c/PLAYER.DAT' > /dev/null" </dev/null)
  read -r _ kib_empty < <(cd "$work/e" && printf '\r' | timed "$tool")
  count+=("$(awk -v a="$t_tool" -v b="$t_cat" 'BEGIN { printf "%.4f", a / b }')")
  memory+=("$((kib_big - kib_empty))")
done
summary "count of 1 GiB (target 1.5)" "${count[@]}"
printf '%s\n' "${memory[@]}" | sort -n | awk '
  { r[NR] = $1 }
  END { printf "%-34s min %d  median %d  max %d KiB more than on an empty file (target 1024)\n",
        "peak memory of the count", r[1], r[int((NR + 1) / 2)], r[NR] }'

# 4. Typing: bytes per key from a pseudo-terminal.
typing_figures() { "$typing" "$tool" "$runs"; }
typing_figures
