# shellcheck shell=bash
# Sourced by the tests in a real tmux: a server of their own (so a test
# neither sees nor disturbs a user's tmux) in a work folder that goes with it
# at the exit, `tm` to talk to it, and `fail` to end with what the screen
# shows. A test where tmux is missing is skipped (77).
#   start_tmux_server NAME   NAME in the messages and the work folder's name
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
