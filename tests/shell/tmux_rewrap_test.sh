#!/usr/bin/env bash
# Resizes in a real terminal that re-wraps its lines (tmux): the line being
# typed, and the dialogue at the reply prompt, show once after narrowing and
# widening, with nothing of an old layout left over, and the mail holds the
# line as typed. libvterm cuts its rows on a resize, so only a terminal of
# this kind shows the fault. Skipped (77) where tmux is missing.
#   tmux_rewrap_test.sh TOOL MAKE_GAME
set -euo pipefail
tool=$1 make_game=$2
. "$(dirname "$0")/tmux_server.sh"
start_tmux_server "tmux re-wrap test"
what=""

# The line "1>" and TEXT on the screen: one row starting with "1>", the rows
# from there on holding exactly "1>" TEXT, and no part of the text on any
# other row (a block of ten characters is enough to see one).
line_shown_once() {
  tm capture-pane -p | awk -v want="1>$1" '
    { row[NR] = $0 }
    /^1>/ { starts++; first = NR }
    END {
      if (starts != 1) exit 1
      joined = ""
      for (r = first; r <= NR && length(joined) < length(want); r++) joined = joined row[r]
      if (joined != want) exit 1
      for (i = 1; i <= NR; i++) if ((i < first || i >= r) && row[i] ~ /[a-t]123456789|123456789[a-t]/) exit 1
    }'
}

# Waits until CHECK (a command) holds, 20 seconds at most.
wait_until() {
  local deadline=$((SECONDS + 20))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "waited in vain for: $*"
    sleep 0.05
  done
}
screen_has() { tm capture-pane -p | grep -qF -- "$1"; }
screen_has_once() { [ "$(tm capture-pane -p | grep -cF -- "$1")" = 1 ]; }

block=$'\r\n `#** MESSAGE FROM THE SYSOP **\r\n`0'
for _ in $(seq 37); do block+='-='; done
block+='-`2'$'\r\n'

# One run: LENGTH characters typed at the first width, then each further
# width while typing, then Enter twice and each width of AT_PROMPT at the
# reply prompt, then "n". BOTTOM: the shell's output fills the screen first,
# so that the dialogue starts in the bottom row and every row wrap scrolls.
run() {  # name length bottom "widths while typing" "widths at the prompt"
  what=$1
  local length=$2 bottom=$3 widths atPrompt
  read -ra widths <<<"$4"
  read -ra atPrompt <<<"$5"
  local text="" letters=abcdefghijklmnopqrst
  for ((i = 0; ${#text} < length; i++)); do text+="${letters:i % 20:1}123456789"; done
  text=${text:0:length}
  tm kill-server 2>/dev/null || true
  rm -rf "$work/game" "$work/status"
  "$make_game" "$work/game" players 1 >/dev/null
  local before=""
  [ "$bottom" = yes ] && before="seq 40;"
  tm new-session -d -x "${widths[0]}" -y 24 "cd '$work/game' && $before '$tool'; echo \$? > '$work/status'; read line"
  wait_until screen_has "1>"
  tm send-keys -l "$text"
  wait_until line_shown_once "$text"
  for w in "${widths[@]:1}"; do
    tm resize-window -x "$w" -y 24
    wait_until line_shown_once "$text"
  done
  tm send-keys Enter
  wait_until screen_has "2>"
  tm send-keys Enter
  wait_until screen_has "Ask for replies? [Y]"
  for w in "${atPrompt[@]}"; do
    tm resize-window -x "$w" -y 24  # the tool redraws nothing here: a fault shows by the end
    wait_until line_shown_once "$text"
    wait_until screen_has_once "Ask for replies? [Y]"
  done
  tm send-keys n
  wait_until screen_has "Ask for replies? [N]"
  wait_until test -s "$work/status"
  [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
  line_shown_once "$text" || fail "the line is not shown once at the end"
  screen_has_once "Ask for replies? [N]" || fail "the reply prompt is not shown once"
  [ "$(cat "$work/game/MAIL1.DAT"; echo .)" = "$block\`%$text"$'\r\n`%\r\n.' ] || fail "MAIL1.DAT does not hold the line"
}

run "200 characters at 80, 60, 100 columns" 200 no "80 60 100" "60 100"
run "200 characters at 80, 60, 100 columns from the bottom row" 200 yes "80 60 100" "60 80"
run "70 characters at 80, 50, 80 columns" 70 no "80 50 80" "50 80"
run "70 characters at 80, 50, 80 columns from the bottom row" 70 yes "80 50 80" "50 80"
# 80 to 40 columns with the cursor on the line's second row: both kinds of
# terminal would put the cursor in the same column, so the name decides.
run "100 characters at 80, 40, 80 columns" 100 no "80 40 80" "40 80"
echo "tmux re-wrap test: passed ($(tmux -V))"
