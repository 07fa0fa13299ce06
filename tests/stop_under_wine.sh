#!/usr/bin/env bash
# zubrik.exe stopped by Ctrl-C. Wine turns a SIGINT to its process into the
# console's CTRL_C_EVENT, so the tool's handler runs as it would on Windows.
# At each point of a run that waits on its input (a FIFO, which Wine opens as
# a pipe), with and without a file at the output path before: the run ends
# with STATUS_CONTROL_C_EXIT, as Windows ends a program stopped so, and
# leaves no file, or the earlier one whole.
#
# usage: stop_under_wine.sh WINE_RUN ZUBRIK_EXE SAMPLE_BMP
set -euo pipefail
wine_run=$1
zubrik=$(realpath "$2")
sample=$(realpath "$3")

fail() {
  echo "FAILED: $*"
  exit 1
}

# The prefix and server of the build's other Windows tests.
"$wine_run" "$zubrik" >/dev/null
WINEPREFIX=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")
export WINEPREFIX WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 0xC000013A, as a Linux exit status: its lowest byte.
control_c_exit=$((0xC000013A & 0xFF))

holds_output() { # pid
  ls -l "/proc/$1/fd" 2>/dev/null | grep -qF "$work/out.pzk"
}

for existed in no yes; do
  # Bytes sent before the stop: part of the file header, and the headers with
  # part of the rows. (Under Wine a FIFO without a writer reads as empty, so
  # the tool never waits for one.)
  for sent in 7 100; do
    rm -f out.pzk in.fifo
    mkfifo in.fifo
    if [ "$existed" = yes ]; then
      printf 'earlier' >out.pzk
    fi
    wine "$zubrik" in.fifo out.pzk >report.txt 2>&1 &
    tool=$!
    exec 7>in.fifo
    head -c "$sent" "$sample" >&7
    if [ "$sent" -gt 54 ]; then
      for _ in $(seq 200); do
        holds_output "$tool" && break
        sleep 0.05
      done
      holds_output "$tool" || fail "($existed, $sent) the tool never opened out.pzk"
    else
      sleep 1
    fi
    kill -INT "$tool"
    status=0
    wait "$tool" || status=$?
    exec 7>&- || true
    [ "$status" -eq "$control_c_exit" ] || fail "($existed, $sent) exit status $status, not $control_c_exit: $(cat report.txt)"
    if [ "$existed" = yes ]; then
      [ "$(cat out.pzk 2>/dev/null)" = earlier ] || fail "($existed, $sent) the earlier out.pzk did not stay whole"
    else
      [ ! -e out.pzk ] || fail "($existed, $sent) out.pzk was left behind"
    fi
    echo "passed: file there before: $existed, bytes sent: $sent"
  done
done
