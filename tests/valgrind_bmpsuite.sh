#!/usr/bin/env bash
# Runs the tool under valgrind's memcheck on every bitmap of a folder. Any
# memory error or leak fails the run.
#
# usage: valgrind_bmpsuite.sh VALGRIND TOOL FOLDER
set -euo pipefail
valgrind=$1
tool=$2
folder=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check() {
  local bitmap=$1 log
  log="$scratch/$(echo "$bitmap" | tr '/' '_').log"
  if "$valgrind" --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
       --log-file="$log" "$tool" "$bitmap" "$log.pzk" >/dev/null; then
    echo "clean: $bitmap"
  else
    echo "FAILED: $bitmap"; cat "$log"
  fi
}
export -f check
export valgrind tool scratch

find "$folder" -name '*.bmp' -print0 | sort -z | xargs -0 -n 1 -P "$(nproc)" bash -c 'check "$0"' > "$scratch/results"
passed=$(grep -c '^clean:' "$scratch/results" || true)
failed=$(grep -c '^FAILED:' "$scratch/results" || true)
grep -v '^clean:' "$scratch/results" || true
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
