#!/usr/bin/env bash
# The texts of the Windows zip as CMake writes them: every line ends in CR LF,
# and the users' guide, whose Japanese Notepad on older Windows would read in
# the ANSI code page, starts with a UTF-8 byte-order mark.
#
# usage: windows_texts_test.sh GUIDE TEXT...
set -euo pipefail
guide=$1

[ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] || { echo "FAILED: $guide has no byte-order mark"; exit 1; }
for text in "$@"; do
  lines=$(wc -l < "$text")
  crlf=$(grep -c $'\r$' "$text" || true)
  [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || { echo "FAILED: $text: $crlf of $lines lines end in CR LF"; exit 1; }
  [ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] || { echo "FAILED: $text does not end with CR LF"; exit 1; }
done
echo "passed: $# texts in CR LF, the guide with a byte-order mark"
