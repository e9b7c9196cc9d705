#!/usr/bin/env bash
# GNU screen hands the strings it does not know on to the terminal it runs
# in, which may print them: here screen runs in a real tmux, and the outer
# pane, read with capture-pane, must show nothing but the dialogue, from the
# first column. Skipped (77) where screen or tmux is missing.
#   screen_queries_test.sh TOOL MAKE_GAME
set -euo pipefail
tool=$1 make_game=$2
. "$(dirname "$0")/tmux_server.sh"
start_tmux_server "screen in tmux"
need screen

game="$work/game"
"$make_game" "$game" players 1 >/dev/null
echo "autodetach off" > "$work/screenrc"  # the server's end ends screen too
mkdir -m 700 "$work/screens"
tm new-session -d -x 80 -y 24 "SCREENDIR='$work/screens' screen -c '$work/screenrc' \
  sh -c \"cd '$game' && '$tool'; echo \\\$? > '$work/status'; read line\""

wait_for "1>"
tm send-keys -l "Hello"
wait_for "1>Hello"
tm send-keys Enter Enter
wait_for "Ask for replies? [Y]"
tm send-keys Enter
wait_for "Sending message to player #1.....done!"
wait_for_success

plain=$(tm capture-pane -p)
grep -qxF "RezaRezOp v1.0 beta - Send message to all VARN Players" <<<"$plain" ||
  fail "the banner is not a row of its own from column 1"
grep -qF "\$q" <<<"$plain" && fail "a query shows as text"
grep -qxF "1>Hello" <<<"$plain" || fail "the typed line is not shown as typed"
echo "screen in tmux: passed ($(screen -v | head -1))"
