#!/usr/bin/env bash
# The re-wrap runs of tmux_rewrap_test.sh in GNU screen, which re-wraps its
# lines on a resize too (run inside tmux, which gives screen its terminal and
# reads what screen shows). Skipped (77) where screen or tmux is missing.
#   screen_rewrap_test.sh TOOL MAKE_GAME
set -euo pipefail
tool=$1 make_game=$2
. "$(dirname "$0")/tmux_server.sh"
start_tmux_server "GNU screen re-wrap test"
need screen
# A screen of its own: its sockets in the work folder, no user's settings,
# and no detaching: it ends with the tmux pane it runs in, not outliving the
# test.
mkdir -m 700 "$work/screens"
echo "autodetach off" >"$work/screenrc"
inside="env SCREENDIR='$work/screens' screen -q -c '$work/screenrc'"
. "$(dirname "$0")/rewrap_run.sh"

run "150 keys one by one at 80, 50, 120, 80 columns from the bottom row" 150 yes "80 50 120 80" "50 120 80" "one by one"
run "150 characters at 80, 50, 80 columns mid-screen" 150 no "80 50 80" "50 80"
echo "GNU screen re-wrap test: passed ($(screen -v | head -1))"
