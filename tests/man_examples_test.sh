#!/usr/bin/env bash
# The man pages as man shows them at 80 columns: no line is wider, and the
# examples are the commands the pages hold, each line as it stands: set
# unfilled and unhyphenated (.EX/.EE), in plain ASCII, so that a copied
# command runs as written.
#
# usage: man_examples_test.sh MAN_PAGE...
# Exits 77 (skipped) where man is not installed.
set -euo pipefail
command -v man > /dev/null || { echo "skipped: man is not installed"; exit 77; }

fail() {
  echo "FAILED: $*"
  exit 1
}

for page in "$@"; do
  examples=$(sed -n '/^\.SH EXAMPLES$/,/^\.SH /p' "$page")
  ! grep -q '^\.B ' <<< "$examples" || fail "$page sets an example with .B, which man fills and hyphenates"
  # The lines between .EX and .EE, with the page's escapes undone.
  commands=$(sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/d;p;}' <<< "$examples" | sed 's/\\-/-/g; s/\\e/\\/g; s/^ *//')
  [ -n "$commands" ] || fail "$page has no examples set with .EX"
  page_text=$(MANWIDTH=80 man -l "$page" 2> /dev/null)
  widest=$(LC_ALL=C.UTF-8 wc -L <<< "$page_text")
  [ "$widest" -le 80 ] || fail "$page has a line $widest columns wide at 80"
  shown=$(sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' <<< "$page_text" | sed 's/^ *//')
  while IFS= read -r command; do
    grep -qxF -- "$command" <<< "$shown" || fail "$page: man does not show this as one line: $command"
  done <<< "$commands"
  echo "passed: $page, $(wc -l <<< "$commands") example lines"
done
