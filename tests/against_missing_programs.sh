#!/usr/bin/env bash
# The suite against programs that do nothing: zubrik and pzkview each a
# script that exits at once, first with status 3, then with 0, a success that
# did nothing. Every test that runs them (ctest's label `programs`, see
# tests/CMakeLists.txt) must fail by itself, none held until ctest's time
# limit; every other test must pass, as it runs none of them; and no test may
# leave anything in the temporary folder it was given, or in /tmp.
#
# usage: tests/against_missing_programs.sh [BUILD_FOLDER]
# BUILD_FOLDER, by default build/against-missing-programs, is configured to
# test the scripts, which it holds, and built there.
set -euo pipefail
export LC_ALL=C
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build/against-missing-programs}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
# In the build folder, so that a build there again rebuilds nothing.
programs="$build/programs-that-do-nothing"
mkdir -p "$programs"
do_nothing() { # status
  for program in zubrik pzkview; do
    printf '#!/bin/sh\nexit %s\n' "$1" >"$programs/$program"
    chmod +x "$programs/$program"
  done
}
do_nothing 3

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZUBRIK_TEST_PROGRAMS_DIR="$programs" >/dev/null
cmake --build "$build"

ls -A /tmp | sort >"$work/tmp-before"
failed=0
complain() {
  echo "against programs that do nothing: $*" >&2
  failed=1
}
# Runs ctest with these options and gives, a line each, the name of each
# test it was to run and how it ended: Passed, Failed, Timeout, Skipped, Not
# Run or another of ctest's words; "missing" where ctest gave no outcome.
outcomes() {
  (cd "$build" && TMPDIR="$work/tmp" ctest -j "$(nproc)" "$@" >"$work/ctest.log" 2>&1) || true
  sed -En 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) [. ]*(\*\*\*)?(.*[^ ]) +[0-9.]+ sec$/\1 \3/p' \
    "$work/ctest.log" | sort >"$work/ended"
  (cd "$build" && ctest -N "$@") | sed -En 's/^ *Test +#[0-9]+: ([^ ]+)$/\1 missing/p' | sort >"$work/listed"
  join -a 1 "$work/listed" "$work/ended" | awk 'NF > 2 { $2 = ""; sub(/  /, " ") } { print }'
}

# The tests that run no program under test pass whatever the programs do.
unit=$(outcomes -LE programs)
[ -n "$unit" ] || complain "no test outside the label programs ran"
while read -r name outcome; do
  case $outcome in
    Passed | Skipped) ;;
    *) complain "$name, which runs no program under test, ended $outcome" ;;
  esac
done <<<"$unit"

for status in 3 0; do
  do_nothing "$status"
  # Without the fixtures that ctest would add, which run none of them.
  runs=$(outcomes -L programs -FA '.*')
  [ -n "$runs" ] || complain "no test of the label programs ran"
  count=0
  while read -r name outcome; do
    count=$((count + 1))
    case $outcome in
      Failed) ;;
      # A test may skip where a program it compares with is missing, such
      # as PowerShell: it runs nothing of ours then either.
      Skipped) echo "skipped, against programs that exit $status: $name" ;;
      Passed) complain "$name passes against programs that exit $status and do nothing" ;;
      *) complain "$name ended $outcome against programs that exit $status, not failed by itself" ;;
    esac
  done <<<"$runs"
  echo "against programs that exit $status: $count tests run them, $(grep -c ' Failed$' <<<"$runs") fail"
done

left=$(ls -A "$work/tmp")
[ -z "$left" ] || complain "the tests left in their temporary folder: $(echo $left)"
ls -A /tmp | sort >"$work/tmp-after"
new=$(comm -13 "$work/tmp-before" "$work/tmp-after")
[ -z "$new" ] || complain "the tests left in /tmp: $(echo $new)"

if [ "$failed" -ne 0 ]; then
  echo "ctest's last output: $build/Testing/Temporary/LastTest.log" >&2
  exit 1
fi
echo "against programs that do nothing: every test that runs them fails, in time; every other test passes; nothing left"
