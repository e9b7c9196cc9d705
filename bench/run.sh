#!/usr/bin/env bash
# Benchmarks: each figure is a ratio against a floor run side by side, over
# RUNS runs (default 7), printed as min, median and max with the medians of
# the tool and of its floor. With strace installed, the system calls of one
# run of each are counted too.
#   TOOL=path   measure that build of the tool (the helpers come from here)
#   FIGURES="startup count"   only these figures (the names of `figures`)
# Every run is in a session of its own without a controlling terminal.
#   typing: terminal bytes per key of line entry, from a pseudo-terminal
#   (bench/typing.cpp), against one byte a key.
#   deliver_screen: the delivery on a pseudo-terminal against the same run
#   redirected, and its terminal writes per player.
# One function per figure; `figures` lists them in the order they run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
. "$root/scripts/build_folder.sh"
bash "$root/scripts/install-deps.sh" build
configure_preset bench
cmake --build "$build" -j"$(nproc)" >/dev/null
tool=${TOOL:-$build/rezarezop}
typing="$build/typing" measure="$build/measure" floor="$build/deliver_floor" make="$build/make_game"
work=$(mktemp -d "${TMPDIR:-/tmp}/rez-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'Hello\r\n\r\n\r' >"$work/message"
printf '\r' >"$work/abort"

# Prints "seconds kib cpu-seconds" of the command (measure's options first);
# its standard output goes to /dev/null.
timed() { "$measure" "$@" 2>&1 >/dev/null | tail -n 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 < b + 0) ? a : b }'; }

median() { printf '%s\n' "$@" | sort -g | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'; }

# name, target, tool's median, floor's median, then the ratios
summary() {
  local name=$1 target=$2 toolMedian=$3 floorMedian=$4
  shift 4
  printf '%s\n' "$@" | sort -g | awk -v name="$name" -v target="$target" -v t="$toolMedian" -v f="$floorMedian" '
    { r[NR] = $1 }
    END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
          printf "%-36s ratio min %.3f  median %.3f  max %.3f  (target %s; %d runs; tool %s, floor %s)\n",
                 name, r[1], m, r[NR], target, NR, t, f }'
}

# The system calls of one run of a command in DIR with input from INPUT.
syscalls() {  # dir, input, command...
  local dir=$1 input=$2
  shift 2
  command -v strace >/dev/null || { echo "-"; return; }
  (cd "$dir" && "$measure" -i "$input" strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1) || true
  awk '$NF == "total" { print $4 }' "$work/strace.txt"
}

players=9999 mailSize=2048

freshGame() {  # dir, then "mails" for existing 2 KiB mail files
  rm -rf "$1" && "$make" "$1" players "$players"
  if [ "${2:-}" = mails ]; then "$make" "$1" mails "$players" "$mailSize"; fi
  sync
}

# Delivery to 9,999 players (mail files of 2 KiB ending in 1Ah, or none),
# input and output redirected, against bench/deliver_floor.cpp. The file
# system's timing is noisy, and noise only ever adds time: each run takes the
# best of `passes` alternating runs of the tool and of the floor.
delivery() {  # existing|missing
  local kind=$1 mails='' passes=3
  [ "$kind" = existing ] && mails=mails
  local ratios=() tools=() floors=()
  for ((i = 1; i <= runs; i++)); do
    local t_tool=1e9 t_floor=1e9
    for ((k = 1; k <= passes; k++)); do
      freshGame "$work/d" $mails
      t_tool=$(least "$t_tool" "$(cd "$work/d" && timed -i "$work/message" "$tool" | cut -d' ' -f1)")
      freshGame "$work/d" $mails
      t_floor=$(least "$t_floor" "$(cd "$work/d" && timed "$floor" "$players" "$kind" </dev/null | cut -d' ' -f1)")
    done
    tools+=("$t_tool") floors+=("$t_floor") ratios+=("$(ratio "$t_tool" "$t_floor")")
  done
  summary "delivery, $players $kind mail files" 1.2 "$(median "${tools[@]}")s" "$(median "${floors[@]}")s" "${ratios[@]}"
  freshGame "$work/d" $mails
  local callsTool callsFloor
  callsTool=$(syscalls "$work/d" "$work/message" "$tool")
  freshGame "$work/d" $mails
  callsFloor=$(syscalls "$work/d" /dev/null "$floor" "$players" "$kind")
  awk -v t="$callsTool" -v f="$callsFloor" -v p="$players" 'BEGIN {
    if (t == "-") print "  system calls: strace is not installed"
    else printf "  system calls per mail file: tool %.2f, floor %.2f\n", t / p, f / p }'
}
figure_deliver_existing() { delivery existing; }
figure_deliver_missing() { delivery missing; }

# The same delivery (no mail files yet) with the screen on a pseudo-terminal
# that measure reads, against the run with output redirected; and the writes
# to the terminal per player (target 1: a player's "..done!" goes out with
# the next player's line).
figure_deliver_screen() {
  local passes=3 ratios=() ttys=() plains=()
  for ((i = 1; i <= runs; i++)); do
    local t_tty=1e9 t_plain=1e9
    for ((k = 1; k <= passes; k++)); do
      freshGame "$work/d"
      t_tty=$(least "$t_tty" "$(cd "$work/d" && timed -i "$work/message" -t 1 "$tool" | cut -d' ' -f1)")
      freshGame "$work/d"
      t_plain=$(least "$t_plain" "$(cd "$work/d" && timed -i "$work/message" "$tool" | cut -d' ' -f1)")
    done
    ttys+=("$t_tty") plains+=("$t_plain") ratios+=("$(ratio "$t_tty" "$t_plain")")
  done
  summary "delivery, $players, screen on a pty" - "$(median "${ttys[@]}")s" "$(median "${plains[@]}")s (redirected)" "${ratios[@]}"
  if ! command -v strace >/dev/null; then
    echo "  terminal writes per player: strace is not installed"
    return
  fi
  freshGame "$work/d"
  (cd "$work/d" && strace -f -e trace=write -o "$work/writes.txt" "$measure" -i "$work/message" -t 1 "$tool" 2>/dev/null) || true
  grep -c 'write(1,' "$work/writes.txt" | awk -v p="$players" '{ printf "  terminal writes per player: %.3f (target 1)\n", $1 / p }'
}

# A run to "Aborted!" with redirected input in a six-record game, against
# /bin/true: each sample is 200 runs of each, one after the other.
figure_startup() {
  local n=200 ratios=() tools=() floors=()
  rm -rf "$work/s" && "$make" "$work/s" players 5
  for ((i = 1; i <= runs; i++)); do
    t_tool=$(cd "$work/s" && timed -n "$n" -i "$work/abort" "$tool" | cut -d' ' -f1)
    t_true=$(cd "$work/s" && timed -n "$n" -i /dev/null /bin/true | cut -d' ' -f1)
    tools+=("$(awk -v t="$t_tool" -v n="$n" 'BEGIN { printf "%.3fms", t / n * 1000 }')")
    floors+=("$(awk -v t="$t_true" -v n="$n" 'BEGIN { printf "%.3fms", t / n * 1000 }')")
    ratios+=("$(ratio "$t_tool" "$t_true")")
  done
  summary "start to \"Aborted!\", 6 records" 1.5 "$(median "${tools[@]%ms}")ms" "$(median "${floors[@]%ms}")ms" "${ratios[@]}"
  echo "  system calls: tool $(syscalls "$work/s" "$work/abort" "$tool"), /bin/true $(syscalls "$work/s" /dev/null /bin/true)"
}

bigGame() {
  if [ ! -f "$work/c/PLAYER.DAT" ]; then
    "$make" "$work/c" bigplayers $((1 << 30))
    mkdir -p "$work/e" && : >"$work/e/PLAYER.DAT"
  fi
  cat "$work/c/PLAYER.DAT" >/dev/null  # into the page cache
}

# The count of a 1 GiB PLAYER.DAT in the page cache (the run aborted at the
# first line), against cat PLAYER.DAT > /dev/null: 21 pairs side by side
# (PAIRS to change), each pair on one processor where taskset is there, so
# that both meet the same caches and clock; the figure is each pair's ratio.
figure_count() {
  bigGame
  local pairs=${PAIRS:-21} ratios=() tools=() floors=() pin=()
  command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) - 1))")
  for ((i = 1; i <= pairs; i++)); do
    local t_cat t_tool
    t_cat=$(timed -i /dev/null "${pin[@]}" cat "$work/c/PLAYER.DAT" | cut -d' ' -f1)
    t_tool=$(cd "$work/c" && timed -i "$work/abort" "${pin[@]}" "$tool" | cut -d' ' -f1)
    tools+=("$t_tool") floors+=("$t_cat") ratios+=("$(ratio "$t_tool" "$t_cat")")
  done
  summary "count of 1 GiB" 1.1 "$(median "${tools[@]}")s" "$(median "${floors[@]}")s" "${ratios[@]}"
}

# The memory of the count of 1 GiB against the same run on an empty
# PLAYER.DAT: the pages it touches beyond that run's (page faults, counted
# exactly; a bound on the growth of its peak), and the peak resident memory
# (the system's figure, which is only good to about 100 KiB).
figure_memory() {
  bigGame
  local page diffs=() rss=()
  page=$(($(getconf PAGESIZE) / 1024))
  for ((i = 1; i <= runs; i++)); do
    read -r _ kib_big _ faults_big < <(cd "$work/c" && timed -i "$work/abort" "$tool")
    read -r _ kib_empty _ faults_empty < <(cd "$work/e" && timed -i "$work/abort" "$tool")
    diffs+=("$(((faults_big - faults_empty) * page))") rss+=("$((kib_big - kib_empty))")
  done
  printf '%s\n' "${diffs[@]}" | sort -n | awk -v rss="$(median "${rss[@]}")" '
    { r[NR] = $1 }
    END { printf "%-36s KiB more: min %d  median %d  max %d  (target 128; %d runs; peak resident memory %d KiB more)\n",
          "memory of the count of 1 GiB", r[1], r[int((NR + 1) / 2)], r[NR], NR, rss }'
}

# Terminal bytes per key of line entry, from a pseudo-terminal.
figure_typing() { "$typing" "$tool" "$runs"; }

figures=(deliver_existing deliver_missing deliver_screen startup count memory typing)
for f in ${FIGURES:-${figures[@]}}; do "figure_$f"; done
