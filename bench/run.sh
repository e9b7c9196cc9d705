#!/usr/bin/env bash
# Benchmarks: each figure is a ratio against a floor run side by side, over
# RUNS runs (default 7), printed as min, median and max with the medians of
# the tool and of its floor, and its target. With strace installed, the
# system calls of one run of each are counted too.
#   TOOL=path   measure that build of the tool (the helpers come from here)
#   FIGURES="startup count"   only these figures (the names of `figures`)
#   DISK=dir    where the disk figures are made (default /var/tmp; it must
#               not be tmpfs); the tmpfs figures are made under /dev/shm
#   SYNC=syncfs|fdatasync   how the tool makes its blocks durable, for the
#               floor to do the same: one syncfs at the end, or a sync per
#               file; found with strace when not given
#   DURABLE_RUNS   runs of the durable figures (default 3: a run is seconds)
#   ON="tmpfs"  the delivery and screen figures on these only (default
#               "tmpfs disk"): more runs of the quick ones
# Every run is in a session of its own without a controlling terminal.
#   typing: terminal bytes per key of line entry, from a pseudo-terminal
#   (bench/typing.cpp), against one byte a key.
#   deliver_screen: the delivery on a pseudo-terminal against the same run
#   redirected, and the tool's terminal writes a second during the delivery
#   (bench/tty_writes.cpp).
#   durable: the delivery on the disk against the floor that syncs each
#   file, idle and while another process keeps 1 GiB dirty on that disk.
# One function per figure; `figures` lists them in the order they run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
. "$root/scripts/build_folder.sh"
durableRuns=${DURABLE_RUNS:-3}
bash "$root/scripts/install-deps.sh" build
configure_preset bench
cmake --build "$build" -j"$(nproc)" >/dev/null
tool=${TOOL:-$build/rezarezop}
typing="$build/typing" measure="$build/measure" floor="$build/deliver_floor" make="$build/make_game"
ttyWrites="$build/libtty_writes.so"
work=$(mktemp -d "${TMPDIR:-/tmp}/rez-bench.XXXXXX")
shm=$(mktemp -d /dev/shm/rez-bench.XXXXXX)
disk=$(mktemp -d "${DISK:-/var/tmp}/rez-bench.XXXXXX")
writer=
cleanUp() {
  [ -z "$writer" ] || kill -- "-$writer" 2>/dev/null || true
  rm -rf "$work" "$shm" "$disk"
}
trap cleanUp EXIT
if [ "$(stat -f -c %T "$shm")" != tmpfs ]; then echo "bench: /dev/shm is not tmpfs" >&2; exit 1; fi
if [ "$(stat -f -c %T "$disk")" = tmpfs ]; then echo "bench: $disk is tmpfs: give DISK a directory on a disk" >&2; exit 1; fi
diskName=$(df -T "$disk" | awk 'NR == 2 { print $2 }')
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
          met = (target == "-") ? "" : (m <= target + 0) ? "  met" : "  NOT MET"
          printf "%-56s ratio min %.3f  median %.3f  max %.3f  (target %s%s; %d runs; tool %s, floor %s)\n",
                 name, r[1], m, r[NR], target, met, NR, t, f }'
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

# The player file is dated an hour back: the count waits for a file written
# in the last 300 ms to stand still (a save may be under way), and a game
# made a moment ago would measure that wait instead of the delivery.
freshGame() {  # dir, then "mails" for existing 2 KiB mail files
  rm -rf "$1" && "$make" "$1" players "$players"
  if [ "${2:-}" = mails ]; then "$make" "$1" mails "$players" "$mailSize"; fi
  touch -d '-1 hour' "$1/PLAYER.DAT"
  sync
}

# How the tool makes its blocks durable: a sync per file, or one of the file
# system at the end.
toolSync() {
  if [ -n "${SYNC:-}" ]; then echo "$SYNC"; return; fi
  if ! command -v strace >/dev/null; then echo syncfs; return; fi
  rm -rf "$work/k" && "$make" "$work/k" players 3
  (cd "$work/k" && "$measure" -i "$work/message" strace -f -e trace=fdatasync,fsync -o "$work/sync.txt" "$tool" >/dev/null 2>&1) || true
  if grep -qE '^[0-9]+ +f(data)?sync\(' "$work/sync.txt"; then echo fdatasync; else echo syncfs; fi
}
sync=$(toolSync)
echo "the tool syncs with $sync: the floors do the same"

# Delivery to 9,999 players (mail files of 2 KiB ending in 1Ah, or none),
# input and output redirected, against bench/deliver_floor.cpp with the same
# locks and syncs. The file system's timing is noisy, and noise only ever
# adds time: each run takes the best of `passes` alternating runs of the tool
# and of the floor.
delivery() {  # existing|missing, place, file system's name, target, floor's sync, runs, passes
  local kind=$1 place=$2 fsName=$3 target=$4 floorSync=$5 n=$6 passes=$7 mails=
  [ "$kind" = existing ] && mails=mails
  local ratios=() tools=() floors=()
  for ((i = 1; i <= n; i++)); do
    local t_tool=1e9 t_floor=1e9
    for ((k = 1; k <= passes; k++)); do
      freshGame "$place/d" $mails
      t_tool=$(least "$t_tool" "$(cd "$place/d" && timed -i "$work/message" "$tool" | cut -d' ' -f1)")
      freshGame "$place/d" $mails
      t_floor=$(least "$t_floor" "$(cd "$place/d" && timed "$floor" "$players" "$kind" "$floorSync" </dev/null | cut -d' ' -f1)")
    done
    tools+=("$t_tool") floors+=("$t_floor") ratios+=("$(ratio "$t_tool" "$t_floor")")
  done
  summary "delivery, $players $kind, $fsName" "$target" "$(median "${tools[@]}")s" "$(median "${floors[@]}")s ($floorSync)" "${ratios[@]}"
}

deliveryCalls() {  # existing|missing, place
  local kind=$1 place=$2 mails=
  [ "$kind" = existing ] && mails=mails
  freshGame "$place/d" $mails
  local callsTool callsFloor
  callsTool=$(syscalls "$place/d" "$work/message" "$tool")
  freshGame "$place/d" $mails
  callsFloor=$(syscalls "$place/d" /dev/null "$floor" "$players" "$kind" "$sync")
  awk -v t="$callsTool" -v f="$callsFloor" -v p="$players" 'BEGIN {
    if (t == "-") print "  system calls: strace is not installed"
    else printf "  system calls per mail file: tool %.2f, floor %.2f\n", t / p, f / p }'
}

on=" ${ON:-tmpfs disk} "
onTmpfs() { [[ $on == *" tmpfs "* ]]; }
onDisk() { [[ $on == *" disk "* ]]; }

figure_deliver_existing() {
  if onTmpfs; then delivery existing "$shm" tmpfs 1.1 "$sync" "$runs" 3; fi
  if onDisk; then delivery existing "$disk" "$diskName" 1.1 "$sync" "$runs" 3; fi
  deliveryCalls existing "$shm"
}
figure_deliver_missing() {
  if onTmpfs; then delivery missing "$shm" tmpfs 1.1 "$sync" "$runs" 3; fi
  if onDisk; then delivery missing "$disk" "$diskName" 1.1 "$sync" "$runs" 3; fi
  deliveryCalls missing "$shm"
}

# Another process that keeps about 1 GiB dirty on the disk: it writes the
# same 1 GiB file again and again without a sync, until stopped.
startBackgroundWriter() {
  # shellcheck disable=SC2016 # $1 is the inner shell's
  setsid bash -c 'while :; do dd if=/dev/zero of="$1" bs=1M count=1024 conv=notrunc status=none; done' _ "$disk/dirty" &
  writer=$!
  # Until most of it waits in the page cache.
  for ((w = 0; w < 100; w++)); do
    [ "$(awk '$1 == "Dirty:" { print $2 }' /proc/meminfo)" -ge 524288 ] && break
    sleep 0.2
  done
}
stopBackgroundWriter() {
  kill -- "-$writer" 2>/dev/null || true
  wait "$writer" 2>/dev/null || true
  writer=
  rm -f "$disk/dirty"
  sync
}

# The delivery made durable: on the disk, against the floor that syncs each
# file (and names a new file only once it is synced), idle and while another
# process keeps 1 GiB dirty on the same file system. Beside that writer a
# sync costs tens of milliseconds: those figures are for 999 players.
figure_durable() {
  local fsName=$diskName
  delivery existing "$disk" "$fsName, durable" 1.2 fdatasync "$durableRuns" 1
  delivery missing "$disk" "$fsName, durable" 1.2 fdatasync "$durableRuns" 1
  local players=999
  startBackgroundWriter
  delivery existing "$disk" "$fsName, durable, 1 GiB dirty beside" 1.2 fdatasync "$durableRuns" 1
  delivery missing "$disk" "$fsName, durable, 1 GiB dirty beside" 1.2 fdatasync "$durableRuns" 1
  stopBackgroundWriter
}

# The same delivery (no mail files yet) with the screen on a pseudo-terminal
# that measure reads, against the run with output redirected; and the
# terminal writes a second that carry progress lines (target 62.5: one a frame
# of 16 ms), but for the last, which goes out at once.
screenDelivery() {  # place, file system's name
  local place=$1 fsName=$2 passes=3 ratios=() ttys=() plains=() rates=()
  for ((i = 1; i <= runs; i++)); do
    local t_tty=1e9 t_plain=1e9
    for ((k = 1; k <= passes; k++)); do
      freshGame "$place/d"
      t_tty=$(least "$t_tty" "$(cd "$place/d" && timed -i "$work/message" -t 1 "$tool" | cut -d' ' -f1)")
      freshGame "$place/d"
      t_plain=$(least "$t_plain" "$(cd "$place/d" && timed -i "$work/message" "$tool" | cut -d' ' -f1)")
    done
    ttys+=("$t_tty") plains+=("$t_plain") ratios+=("$(ratio "$t_tty" "$t_plain")")
    # The writes are counted in a run of their own: the counting costs a little.
    freshGame "$place/d"
    (cd "$place/d" && REZ_TTY_WRITES="$work/writes" timed -i "$work/message" -t 1 env LD_PRELOAD="$ttyWrites" "$tool" >/dev/null)
    # The last "..done!" goes out at once, whenever the write before it was.
    rates+=("$(od -An -td8 -w40 "$work/writes" | awk '{ printf "%.1f", ($2 - 2) / (($4 - $3 > 0 ? $4 - $3 : 1) / 1e9) }')")
  done
  summary "delivery, $players, $fsName, screen on a pty" 1.1 "$(median "${ttys[@]}")s" "$(median "${plains[@]}")s (redirected)" "${ratios[@]}"
  printf '%s\n' "${rates[@]}" | sort -g | awk '{ r[NR] = $1 }
    END { m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
          printf "  terminal writes a second: min %.1f  median %.1f  max %.1f  (target 62.5, one a 16 ms frame%s)\n",
                 r[1], m, r[NR], (m <= 62.5) ? "  met" : "  NOT MET" }'
}
figure_deliver_screen() {
  if onTmpfs; then screenDelivery "$shm" tmpfs; fi
  if onDisk; then screenDelivery "$disk" "$diskName"; fi
}

# A run to "Aborted!" with redirected input in a six-record game, against
# /bin/true: each sample is 200 runs of each, one after the other.
figure_startup() {
  local n=200 ratios=() tools=() floors=()
  rm -rf "$work/s" && "$make" "$work/s" players 5 && touch -d '-1 hour' "$work/s/PLAYER.DAT"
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
    touch -d '-1 hour' "$work/c/PLAYER.DAT" "$work/e/PLAYER.DAT"  # as freshGame says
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

figures=(deliver_existing deliver_missing deliver_screen durable startup count memory typing)
for f in ${FIGURES:-${figures[@]}}; do "figure_$f"; done
