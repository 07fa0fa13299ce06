#!/usr/bin/env bash
# The Windows zip's runtime licences name exactly the compiler's runtime parts
# that the linker put into the programs: every object file it loaded and every
# library it took a member from, as its map files list them, less the
# project's own. A part linked in but not named would travel without its
# licence; a part named but no longer linked would claim what is not there.
#
# usage: runtime_licences_test.sh LICENCES MAP...
set -euo pipefail
licences=$1
shift

linked=$(
  for map in "$@"; do
    [ -s "$map" ] || { echo "FAILED: no linker map $map"; exit 1; }
    # Objects given to the linker whole, and the libraries it took members from.
    sed -n 's#^LOAD \(.*/\)\{0,1\}\([^/]*\.o\)$#\2#p' "$map"
    awk '/^Archive member included/ { on = 1; next } /^[A-Z]/ { on = 0 } on && /^[^ ]/' "$map" |
      sed 's#(.*##; s#.*/##'
  done | grep -v '^libzubrik_' | sort -u
)
named=$(awk '/^Linked from:/ { on = 1 } /^$/ { on = 0 } on' "$licences" | grep -oE '[A-Za-z0-9_+]+\.(a|o)' | sort -u)

if [ "$linked" != "$named" ]; then
  echo "FAILED: $licences names other runtime parts than the linker linked"
  diff <(echo "$named") <(echo "$linked") | sed -n 's/^> /  linked but not named: /p; s/^< /  named but not linked: /p'
  exit 1
fi
echo "passed: $(echo "$linked" | wc -l) runtime parts, each named with its licence"
