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
. "$(dirname "$0")/rewrap_run.sh"

run "200 characters at 80, 60, 100 columns" 200 no "80 60 100" "60 100"
run "200 characters at 80, 60, 100 columns from the bottom row" 200 yes "80 60 100" "60 80"
run "70 characters at 80, 50, 80 columns" 70 no "80 50 80" "50 80"
run "70 characters at 80, 50, 80 columns from the bottom row" 70 yes "80 50 80" "50 80"
# 80 to 40 columns with the cursor on the line's second row: both kinds of
# terminal would put the cursor in the same column, so the name decides.
run "100 characters at 80, 40, 80 columns" 100 no "80 40 80" "40 80"
# Every row wrap scrolls the window under the line, one key at a time.
run "150 keys one by one at 80, 50, 120, 80 columns from the bottom row" 150 yes "80 50 120 80" "50 120 80" "one by one"
run "150 keys one by one at 80, 50, 80 columns mid-screen" 150 no "80 50 80" "50 80" "one by one"
echo "tmux re-wrap test: passed ($(tmux -V))"
