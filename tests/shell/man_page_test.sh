#!/usr/bin/env bash
# The manual page renders with no warning from man (groff) and parses for
# lexgrog, which mandb uses to index it. Skipped (77) where man is missing.
set -euo pipefail
page=$1
if ! command -v man >/dev/null; then
  echo "man is not installed: manual page check skipped"
  exit 77
fi
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man warns about $page:"
  echo "$warnings"
  exit 1
fi
if command -v lexgrog >/dev/null && ! lexgrog "$page"; then
  echo "lexgrog cannot parse $page"
  exit 1
fi
