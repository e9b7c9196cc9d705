#!/usr/bin/env bash
# Every shell script of the project passes shellcheck (its settings are in
# .shellcheckrc). Skipped (77) where shellcheck is missing.
set -euo pipefail
root=$1
if ! command -v shellcheck >/dev/null; then
  echo "shellcheck is not installed: shell script check skipped"
  exit 77
fi
cd "$root"
scripts=(.ci/run)
while IFS= read -r -d '' f; do scripts+=("$f"); done < <(find scripts bench tests fuzz -name '*.sh' -print0)
shellcheck "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts clean"
