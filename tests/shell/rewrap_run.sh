# shellcheck shell=bash disable=SC2154,SC2034  # tool, make_game, work from the test; what for fail
# Sourced by the re-wrap tests, after tmux_server.sh: one run of the tool in
# a real terminal that re-wraps its lines on a resize, the line typed and
# the window resized while typing and at the reply prompt; the line must show
# once at every width, with nothing of an old layout left over, and the mail
# must hold it as typed. Set `inside` to a command that the tool's shell runs
# in (GNU screen inside tmux); empty: the tool runs in tmux itself.
#   run NAME LENGTH BOTTOM "WIDTHS WHILE TYPING" "WIDTHS AT THE PROMPT" [KEYS]
# BOTTOM yes: the shell's output fills the screen first, so that the dialogue
# starts in the bottom row and every row wrap scrolls the text window. KEYS
# "one by one": each key is sent once the previous one shows, so that every
# row wrap happens alone, with the window scrolling under the line (keys in
# one burst are drawn in one frame).
inside=${inside:-}
what=""  # named in fail's message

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
cursor_in_column() { [ "$(tm display-message -p '#{cursor_x}')" = "$1" ]; }

block=$'\r\n `#** MESSAGE FROM THE SYSOP **\r\n`0'
for _ in $(seq 37); do block+='-='; done
block+='-`2'$'\r\n'

run() {
  what=$1
  local length=$2 bottom=$3 keys=${6:-burst} widths atPrompt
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
  local shell="cd '$work/game' && $before '$tool'; echo \$? > '$work/status'; read line"
  if [ -n "$inside" ]; then
    tm new-session -d -x "${widths[0]}" -y 24 "$inside sh -c \"$shell\""
  else
    tm new-session -d -x "${widths[0]}" -y 24 "$shell"
  fi
  wait_until screen_has "1>"
  if [ "$keys" = "one by one" ]; then
    for ((i = 0; i < length; i++)); do
      tm send-keys -l "${text:i:1}"
      wait_until cursor_in_column $(((3 + i) % widths[0]))
    done
  else
    tm send-keys -l "$text"
  fi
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
