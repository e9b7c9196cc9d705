#!/usr/bin/env bash
# A typical run in a real terminal, tmux: typed with send-keys, the screen
# read with capture-pane (colours included), then the mail files checked.
# Skipped (77) where tmux is missing.
#   tmux_smoke_test.sh TOOL MAKE_GAME
set -euo pipefail
tool=$1 make_game=$2
. "$(dirname "$0")/tmux_server.sh"
start_tmux_server "tmux smoke test"

game="$work/game"
"$make_game" "$game" players 3 2 >/dev/null  # players 1 and 3, and an X between
# The pane's shell waits for a line after the tool, so the tool's last screen
# stays as it left it until the server is killed.
tm new-session -d -x 80 -y 24 "cd '$game' && '$tool'; echo \$? > '$work/status'; read line"

wait_for "1>"
tm send-keys -l "Hello"
wait_for "1>Hello"
tm send-keys Enter
wait_for "2>"
tm send-keys Enter
wait_for "Ask for replies? [Y]"
tm send-keys Enter
wait_for "Sending message to player #2.....done!"
wait_for_success

screen=$(tm capture-pane -e -p)
esc=$'\e'
sgr="${esc}\\[([0-9;]*;)?"  # an SGR sequence up to the colour wanted
anySgr="(${esc}\\[[0-9;]*m)*"
[[ $screen =~ ${sgr}92(;[0-9;]*)?m${anySgr}"RezaRezOp v1.0 beta - Send message to all VARN Players" ]] ||
  fail "the banner is not light green (SGR 92)"
[[ $screen =~ "1>"${anySgr}${sgr}97(;[0-9;]*)?m${anySgr}"Hello" ]] || fail "the typed text is not bright white (SGR 97)"
plain=$(tm capture-pane -p)
grep -qxF "Sending message to player #1.....done!" <<<"$plain" || fail "no progress line for player 1"
grep -qF "player #3" <<<"$plain" && fail "a player marked X was counted"

block=$'\r\n `#** MESSAGE FROM THE SYSOP **\r\n`0'
for _ in $(seq 37); do block+='-='; done
block+=$'-`2\r\n`%Hello\r\n`%\r\n`-000\r\n'
for p in 1 2; do
  [ "$(cat "$game/MAIL$p.DAT"; echo .)" = "$block." ] || fail "MAIL$p.DAT does not hold the block"
done
[ ! -e "$game/MAIL3.DAT" ] || fail "MAIL3.DAT was written"
echo "tmux smoke test: passed ($(tmux -V))"
