# shellcheck shell=bash
# Sourced by the tests in a real tmux: a server of their own (so a test
# neither sees nor disturbs a user's tmux) in a work folder that goes with it
# at the exit, `tm` to talk to it, and `fail` to end with what the screen
# shows. A test where tmux is missing is skipped (77).
#   start_tmux_server NAME   NAME in the messages and the work folder's name
#   need PROGRAM             skips the test (77) where PROGRAM is missing
#   wait_for TEXT            waits until the screen holds TEXT (a fixed string)
#   wait_for_success         waits until the tool wrote its status to $work/status, and wants 0
start_tmux_server() {
  test_name=$1
  if ! command -v tmux >/dev/null; then
    echo "tmux is not installed: $test_name skipped"
    exit 77
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/rez-tmux.XXXXXX")
  socket="$work/socket"
  touch "$work/tmux.conf"
  trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
}
tm() { env -u TMUX LC_ALL=C.UTF-8 tmux -S "$socket" -f "$work/tmux.conf" "$@"; }
fail() {
  echo "$test_name${what:+, $what}: $*"
  echo "--- screen ---"
  tm capture-pane -p 2>/dev/null || true
  exit 1
}
need() {
  if ! command -v "$1" >/dev/null; then
    echo "$1 is not installed: $test_name skipped"
    exit 77
  fi
}
# Waits until the screen holds TEXT (a fixed string), 20 seconds at most.
wait_for() {
  local deadline=$((SECONDS + 20))
  until tm capture-pane -p | grep -qF -- "$1"; do
    [ $SECONDS -lt $deadline ] || fail "waited in vain for: $1"
    sleep 0.05
  done
}
# Waits until the pane's command wrote the tool's exit status to
# $work/status, 20 seconds at most; fails unless it is 0.
wait_for_success() {
  local deadline=$((SECONDS + 20))
  until [ -s "$work/status" ]; do
    [ $SECONDS -lt $deadline ] || fail "the tool did not end"
    sleep 0.05
  done
  [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
}
