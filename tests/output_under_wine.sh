#!/usr/bin/env bash
# The Windows build's output side as a user meets it from a Linux shell under
# Wine, one case a run:
#   standard-output-spellings  `> FILE` and the output named FILE in any
#                              spelling, or "-", from a Linux shell and from
#                              cmd: the file holds the grid alone; "-" as the
#                              input that is the output is refused
#   linked-folder-outside-the-code-page
#                              a failing and a stopped run through a linked
#                              folder whose name the ANSI code page lacks
#                              leave no file
#   final-dot                  `afile\.` and `newname\.` name folders
#   path-lengths               full output paths of 255 to 262 characters
#   broken-pipe                pzkview - into a pipe whose reader has gone
#   stop-while-locked          a stop waits for another holder of the lock
#                              only a while
#   stop-keeps-an-empty-file-there-before
#                              a stop removes only a file its run created
#   current-folder-elsewhere   a failing and a stopped run beside a waiting
#                              one, the current folder on another file system
#   aside-name-a-link-to-nothing
#                              a failing run beside a waiting one leaves a
#                              symbolic link to nothing at the name it would
#                              move its file aside to
#   socket-as-both-streams     - - with one socket as standard input and
#                              output, as inetd runs a program: the grid, or
#                              pzkview's bitmap, comes back through it
#   same-file-in-two-drives    the input and the output one file, a hard
#                              link in the prefix's drive C: and in Z:: refused
#                              as the input, both tools
#   same-id-on-two-file-systems
#                              two files of one inode number on two tmpfs,
#                              which Wine gives no volume: the output is not
#                              refused as the input, and standard output is not
#                              taken for it, both tools
#   standard-output-cut-short  a disk that fills up within the grid, standard
#                              output appended to a file on it: what the run
#                              wrote is taken back, and the file stays as it
#                              was
#   long-real-path             a failing and a stopped run into a folder
#                              reached through two links, whose real path is
#                              longer than a typed path may be, leave no file
# Exits 77 (skipped), saying why, where the case cannot be set up here.
#
# usage: output_under_wine.sh CASE WINE_RUN ZUBRIK_EXE PZKVIEW_EXE SAMPLE_BMP
set -euo pipefail
script=$(realpath "$0")
case_name=$1
wine_run=$(realpath "$2")
zubrik=$(realpath "$3")
pzkview=$(realpath "$4")
sample=$(realpath "$5")

fail() {
  echo "FAILED: $*"
  exit 1
}
skip() {
  echo "skipped: $*"
  exit 77
}

# The prefix and server of the build's other Windows tests, made and started
# in the usual mount namespace.
if [ -z "${ZUBRIK_OWN_NAMESPACE:-}" ]; then
  "$wine_run" "$zubrik" >/dev/null
fi
WINEPREFIX=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")
export WINEPREFIX WINEDEBUG=-all

# The current folder on a small tmpfs of a mount namespace of this test's own,
# so that nothing is left mounted. Wine's server renames files in its own
# namespace: the case runs a server of its own there, on a copy of the prefix
# made of links to its files (a server goes with its prefix folder).
own_namespace_cases=" current-folder-elsewhere same-id-on-two-file-systems standard-output-cut-short "
if [[ $own_namespace_cases == *" $case_name "* ]] && [ -z "${ZUBRIK_OWN_NAMESPACE:-}" ]; then
  unshare -m true 2>/dev/null || skip "no mount namespace can be made here"
  ZUBRIK_OWN_NAMESPACE=1 exec unshare -m --propagation private bash "$script" "$@"
fi

work=$(mktemp -d)
prefix=
cleanup() {
  cd /
  if [ -n "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
  fi
  for mounted in elsewhere m1 m2 full; do
    umount "$work/$mounted" 2>/dev/null || true
  done
  rm -rf "$work"
  if [ -n "$in_drive_c" ]; then
    rm -rf "$in_drive_c" "$beside_prefix"
  fi
}
in_drive_c=
beside_prefix=
trap cleanup EXIT
cd "$work"

# A small tmpfs at the folder `$1`, new and empty, whose first file is inode 2.
mount_tmpfs() {
  umount "$1" 2>/dev/null || true
  mkdir -p "$1"
  mount -t tmpfs -o size=1m tmpfs "$1" 2>/dev/null || skip "mounting a tmpfs is not allowed here"
}

if [ -n "${ZUBRIK_OWN_NAMESPACE:-}" ]; then
  mount_tmpfs "$work/elsewhere"
  prefix=$(mktemp -d "$WINEPREFIX.own-XXXXXX")
  # Other tests' temporary folders in the prefix may go, and the build's
  # server may be writing into it, while it is copied: a copy that missed a
  # part is made again, a few times.
  for _ in 1 2 3 4 5; do
    cp -al "$WINEPREFIX/." "$prefix/" 2>/dev/null || true
    [ -f "$prefix/system.reg" ] && [ -d "$prefix/drive_c/windows/system32" ] && break
    rm -rf "${prefix:?}"/* "$prefix"/.[!.]*
    sleep 1
  done
  [ -f "$prefix/system.reg" ] && [ -d "$prefix/drive_c/windows/system32" ] ||
    fail "the prefix could not be copied: $(ls -A "$WINEPREFIX" | tr '\n' ' ')"
  # The registry is the only part a server writes into, and into a file of
  # two links in place: those have copies of their own.
  for registry in "$prefix"/*.reg; do
    cp --remove-destination "$WINEPREFIX/${registry##*/}" "$registry"
  done
  export WINEPREFIX=$prefix
  # Wine's services start with the first program and keep its output.
  wine "$zubrik" >/dev/null 2>&1 </dev/null
fi

# A path of this machine as Windows programs under Wine see it.
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

# The report's text, out of code page 932, without its line ends.
report_of() { # file
  iconv -f CP932 -t UTF-8 "$1" | tr -d '\r\n'
}
stage_0_text='pzk ファイルのパスを取得できませんでした。'
stage_4_text='output_file を 作成できませんでした。'
stage_9_text='output_file に write できませんでした。'

# 0xC000013A, as a Linux exit status: its lowest byte.
control_c_exit=$((0xC000013A & 0xFF))

holds_open() { # pid path
  ls -l "/proc/$1/fd" 2>/dev/null | grep -qF -- "$2"
}
until_open() { # pid path
  for _ in $(seq 200); do
    holds_open "$1" "$2" && return 0
    sleep 0.05
  done
  return 1
}
# A run holds its output open a moment before it has armed its stop's
# removal and waits on its input: a stop is sent after that moment.
settle() {
  sleep 0.5
}

cp "$sample" good.bmp
# Run-length encoded: a failure at stage 6, after the output is open.
cp "$sample" failing.bmp
printf '\001' | dd of=failing.bmp bs=1 seek=30 conv=notrunc status=none
wine "$zubrik" good.bmp grid.pzk >/dev/null 2>&1
[ "$(stat -c %s grid.pzk)" -eq 768 ] || fail "the sample did not convert"

# A run that has opened its output and waits on its input, a FIFO: started
# with start_waiting, let go with finish_waiting.
start_waiting() { # fifo output report
  mkfifo "$1"
  wine "$zubrik" "$1" "$2" >"$3" 2>&1 &
  waiting=$!
  exec {feed}>"$1"
  head -c 100 "$work/good.bmp" >&"$feed"
}
finish_waiting() {
  tail -c +101 "$work/good.bmp" >&"$feed"
  exec {feed}>&-
  wait "$waiting"
}

# A run that has opened OUTPUT, the file OPENED, and waits on its input, the
# FIFO in.fifo, its stop's removal armed: started with start_stoppable,
# stopped by Ctrl-C with stop_by_ctrl_c, which leaves its exit status in
# `status`.
start_stoppable() { # output opened
  rm -f in.fifo
  mkfifo in.fifo
  wine "$zubrik" in.fifo "$1" >report.txt 2>&1 &
  tool=$!
  exec 7>in.fifo
  head -c 100 good.bmp >&7
  until_open "$tool" "$2" || return 1
  settle
}
stop_by_ctrl_c() {
  kill -INT "$tool"
  status=0
  wait "$tool" || status=$?
  exec 7>&-
}

case $case_name in
standard-output-spellings)
  # The output is standard output's own file under each of its names: the
  # report goes to standard error, and the file holds the grid alone.
  mkdir sub
  ln -s "$work" linked
  full=$(windows_path "$work/out.pzk")
  # Wine's own spelling of a Linux path, \\?\unix\... or \\.\unix\..., too.
  unix="unix${work//\//\\}\\out.pzk"
  for spelling in out.pzk OUT.PZK "$full" "\\\\?\\$full" "\\\\.\\$full" 'sub\..\out.pzk' 'linked\out.pzk' \
    "\\\\?\\$unix" "\\\\.\\$unix"; do
    rm -f out.pzk
    wine "$zubrik" good.bmp "$spelling" >out.pzk 2>errors.txt
    cmp -s out.pzk grid.pzk || fail "($spelling) the file holds $(stat -c %s out.pzk) bytes, not the grid alone"
    [ "$(head -n 1 errors.txt | tr -d '\r')" = output_file: ] || fail "($spelling) no report on standard error"
    echo "passed: $spelling"
  done
  # "-", standard output itself, and standard input as input_file, refused
  # as the output when it is that very file.
  rm -f out.pzk
  wine "$zubrik" good.bmp - >out.pzk 2>errors.txt
  cmp -s out.pzk grid.pzk || fail "(-) the file holds $(stat -c %s out.pzk) bytes, not the grid alone"
  cp good.bmp kept.bmp
  wine "$zubrik" - kept.bmp <kept.bmp >report.txt 2>&1
  [ "$(report_of report.txt)" = "error:    $stage_4_text" ] || fail "(- as the output's input) $(report_of report.txt)"
  cmp -s kept.bmp good.bmp || fail "the input given as - was written over"
  echo "passed: - both ways"
  # As a user of Wine's cmd redirects it.
  cp "$zubrik" zubrik.exe
  rm -f out.pzk
  wine cmd /c "zubrik.exe good.bmp out.pzk > out.pzk" >cmd-report.txt 2>&1
  cmp -s out.pzk grid.pzk || fail "(cmd) the file holds $(stat -c %s out.pzk) bytes, not the grid alone"
  echo "passed: cmd's redirection"
  # Another file: the report goes where standard output goes.
  wine "$zubrik" good.bmp other.pzk >out.pzk 2>errors.txt
  cmp -s other.pzk grid.pzk || fail "other.pzk does not hold the grid"
  [ "$(head -n 1 out.pzk | tr -d '\r')" = output_file: ] || fail "the report did not go to standard output"
  [ ! -s errors.txt ] || fail "other.pzk: standard error got $(cat errors.txt)"
  echo "passed: another file"
  ;;

linked-folder-outside-the-code-page)
  # Проекты has no form in the ANSI code page 1252 of this prefix.
  mkdir 'Проекты'
  ln -s 'Проекты' linked
  wine "$zubrik" failing.bmp 'linked\out.pzk' >report.txt 2>&1
  [ "$(head -n 1 report.txt | tr -d '\r')" = error: ] || fail "the failing run did not fail: $(report_of report.txt)"
  [ -z "$(ls -A 'Проекты')" ] || fail "a failing run left $(ls -A 'Проекты')"
  echo "passed: a failing run leaves no file"
  start_stoppable 'linked\out.pzk' "Проекты/out.pzk" || fail "the stopped run never opened its output"
  stop_by_ctrl_c
  [ "$status" -eq "$control_c_exit" ] || fail "the stopped run ended with $status"
  [ -z "$(ls -A 'Проекты')" ] || fail "a stopped run left $(ls -A 'Проекты')"
  echo "passed: a stopped run leaves no file"
  wine "$zubrik" good.bmp 'linked\out.pzk' >report.txt 2>&1
  cmp -s 'Проекты/out.pzk' grid.pzk || fail "a good run through the folder did not write its grid"
  echo "passed: a good run writes its grid there"
  # A link to nothing in that folder: the failing run made its target and
  # removes that alone.
  rm 'Проекты/out.pzk'
  ln -s 'linked/made.pzk' dangling.pzk
  wine "$zubrik" failing.bmp dangling.pzk >report.txt 2>&1
  [ "$(head -n 1 report.txt | tr -d '\r')" = error: ] || fail "the failing run did not fail: $(report_of report.txt)"
  [ "$(readlink dangling.pzk)" = linked/made.pzk ] || fail "the link did not stay"
  [ -z "$(ls -A 'Проекты')" ] || fail "a failing run through a link to nothing left $(ls -A 'Проекты')"
  echo "passed: a failing run through a link to nothing there removes only the target it made"
  ;;

final-dot)
  # A final . or .. names a folder: a file there, or a missing name, is
  # refused at stage 4 as with a final separator, and nothing is made.
  printf 'keep' >afile
  mkdir folder
  for path in 'afile\.' 'afile/.' 'afile\' 'newname\.' 'newname/.' 'newname\..\other\.' 'folder\.' 'folder\..'; do
    wine "$zubrik" good.bmp "$path" >report.txt 2>&1
    [ "$(report_of report.txt)" = "error:    $stage_4_text" ] || fail "($path) $(report_of report.txt)"
    [ "$(cat afile)" = keep ] || fail "($path) afile changed"
    [ ! -e newname ] && [ ! -e other ] || fail "($path) a file was made"
    [ -z "$(ls -A folder)" ] || fail "($path) folder holds $(ls -A folder)"
    echo "passed: $path"
  done
  ;;

path-lengths)
  # A new file at a full path of N characters: up to 259 it converts, from
  # 260 on there is no full path (stage 0); a failing run leaves nothing.
  # None waits for ever.
  mkdir long
  folder=$(windows_path "$work/long")
  for length in 255 256 257 258 259 260 261 262; do
    path="$folder\\$(head -c $((length - ${#folder} - 1)) /dev/zero | tr '\0' n)"
    [ "${#path}" -eq "$length" ] || fail "the path is ${#path} characters, not $length"
    timeout 30 wine "$zubrik" good.bmp "$path" >report.txt 2>&1 || fail "($length) the good run did not end by itself"
    if [ "$length" -le 259 ]; then
      [ "$(head -n 1 report.txt | tr -d '\r')" = output_file: ] || fail "($length) $(report_of report.txt)"
      cmp -s long/n* grid.pzk || fail "($length) no grid written"
      outcome=converts
    else
      [ "$(report_of report.txt)" = "error:    $stage_0_text" ] || fail "($length) $(report_of report.txt)"
      outcome="fails at stage 0"
    fi
    rm -f long/*
    timeout 30 wine "$zubrik" failing.bmp "$path" >report.txt 2>&1 || fail "($length) the failing run did not end by itself"
    [ "$(head -n 1 report.txt | tr -d '\r')" = error: ] || fail "($length) the failing run did not fail"
    [ -z "$(ls -A long)" ] || fail "($length) the failing run left a file"
    echo "passed: $length characters: $outcome"
  done
  ;;

broken-pipe)
  wine "$zubrik" good.bmp in.pzk >/dev/null 2>&1
  status=0
  wine "$pzkview" in.pzk - 2>errors.txt | true || status=$?
  [ "$(tr -d '\r' <errors.txt)" = "pzkview: cannot write '-': Broken pipe" ] || fail "pzkview said: $(cat errors.txt)"
  echo "passed: a pipe whose reader has gone is a broken pipe"
  ;;

stop-while-locked)
  # Another program holds the lock the runs take among themselves (a byte at
  # 2^62; Wine honours a Linux process's lock there) while a run that
  # created its output is stopped: the stop waits a while only, then leaves
  # the file; a lock let go within that while lets the stop remove it.
  command -v python3 >/dev/null || skip "python3, which holds the lock, is not installed"
  for held in 20 1; do
    rm -f out.pzk
    start_stoppable out.pzk "$work/out.pzk" || fail "($held s) the run never opened its output"
    python3 -c 'import fcntl, os, sys, time
descriptor = os.open("out.pzk", os.O_RDWR)
fcntl.lockf(descriptor, fcntl.LOCK_EX, 1, 2 ** 62)
print("locked", flush=True)
time.sleep(float(sys.argv[1]))' "$held" >locker.txt &
    locker=$!
    until grep -q locked locker.txt; do sleep 0.05; done
    started=$(date +%s%N)
    stop_by_ctrl_c
    took=$((($(date +%s%N) - started) / 1000000))
    [ "$status" -eq "$control_c_exit" ] || fail "($held s) the run ended with $status"
    if [ "$held" -eq 20 ]; then
      [ "$took" -lt 8000 ] || fail "($held s) the stop took $took ms"
      [ -e out.pzk ] || fail "($held s) the stop removed a file another held locked"
    else
      [ ! -e out.pzk ] || fail "($held s) the stop left the file it created"
    fi
    kill "$locker" 2>/dev/null || true
    wait "$locker" 2>/dev/null || true
    echo "passed: lock held $held s, the stop took $took ms"
  done
  ;;

stop-keeps-an-empty-file-there-before)
  # Empty, as a file the run created would be: only its making tells them
  # apart.
  : >out.pzk
  start_stoppable out.pzk "$work/out.pzk" || fail "the run never opened its output"
  stop_by_ctrl_c
  [ "$status" -eq "$control_c_exit" ] || fail "the run ended with $status"
  [ -e out.pzk ] || fail "the stop removed a file that was there before"
  echo "passed: the empty file there before stays"
  ;;

current-folder-elsewhere)
  mkdir outputs
  [ "$(stat -c %d elsewhere)" != "$(stat -c %d outputs)" ] || fail "the tmpfs is not another file system"
  out=$(windows_path "$work/outputs/out.pzk")
  cd elsewhere
  for other in failing stopped; do
    rm -f "$work/outputs/"* "$work"/*.fifo
    if [ "$other" = stopped ]; then
      # Created by the run that is stopped, so that its stop removes it.
      mkfifo "$work/stopped.fifo"
      wine "$zubrik" "$(windows_path "$work/stopped.fifo")" "$out" >"$work/stopped.txt" 2>&1 &
      stopped=$!
      exec 8>"$work/stopped.fifo"
      head -c 100 "$work/good.bmp" >&8
      until_open "$stopped" "$work/outputs/out.pzk" || fail "($other) the stopped run never opened its output"
      settle
    fi
    start_waiting "$work/waiting.fifo" "$out" "$work/waiting.txt"
    until_open "$waiting" "$work/outputs/out.pzk" || fail "($other) the waiting run never opened its output"
    if [ "$other" = failing ]; then
      wine "$zubrik" "$(windows_path "$work/failing.bmp")" "$out" >"$work/failing.txt" 2>&1
      [ "$(head -n 1 "$work/failing.txt" | tr -d '\r')" = error: ] || fail "the failing run did not fail"
    else
      kill -INT "$stopped"
      status=0
      wait "$stopped" || status=$?
      exec 8>&-
      [ "$status" -eq "$control_c_exit" ] || fail "the stopped run ended with $status"
    fi
    finish_waiting
    [ "$(head -n 1 "$work/waiting.txt" | tr -d '\r')" = output_file: ] || fail "($other) $(report_of "$work/waiting.txt")"
    cmp -s "$work/outputs/out.pzk" "$work/grid.pzk" || fail "($other) the waiting run's grid did not stay"
    left=$(find "$work" -name '*.removed')
    [ -z "$left" ] || fail "($other) left $left"
    [ "$(ls -A "$work/outputs")" = out.pzk ] || fail "($other) the outputs folder holds $(ls -A "$work/outputs")"
    [ -z "$(ls -A "$work/elsewhere")" ] || fail "($other) the current folder holds $(ls -A "$work/elsewhere")"
    echo "passed: a $other run beside a waiting one"
  done
  ;;

aside-name-a-link-to-nothing)
  # Wine takes a symbolic link to nothing for no file at all. The failing run
  # is a copy of the tool of a name of its own, so that winedbg tells its
  # process id, which its first name for the moved file holds.
  command -v winedbg >/dev/null || skip "winedbg, which tells a Windows process id, is not installed"
  cp "$zubrik" failing-run.exe
  start_waiting waiting.fifo out.pzk waiting.txt
  until_open "$waiting" "$work/out.pzk" || fail "the waiting run never opened its output"
  mkfifo failing.fifo
  wine ./failing-run.exe failing.fifo out.pzk >failing.txt 2>&1 &
  failing=$!
  exec {failing_feed}>failing.fifo
  head -c 14 good.bmp >&"$failing_feed"
  until_open "$failing" "$work/out.pzk" || fail "the failing run never opened its output"
  process=$(wine winedbg --command "info process" 2>/dev/null | tr -d '\r' | sed -n "s/^[ =]*\([0-9a-f]*\) .*'failing-run.exe'.*/\1/p")
  [ -n "$process" ] || fail "winedbg did not name the failing run"
  first_aside="out.pzk.$((16#$process)).removed"
  ln -s nowhere "$first_aside"
  # Its info header missing: stage 5.
  exec {failing_feed}>&-
  wait "$failing" || true
  [ "$(head -n 1 failing.txt | tr -d '\r')" = error: ] || fail "the failing run did not fail: $(report_of failing.txt)"
  [ "$(readlink "$first_aside")" = nowhere ] || fail "the link at $first_aside did not stay: $(ls -l "$first_aside" 2>&1)"
  finish_waiting
  [ "$(head -n 1 waiting.txt | tr -d '\r')" = output_file: ] || fail "the waiting run: $(report_of waiting.txt)"
  cmp -s out.pzk grid.pzk || fail "the waiting run's grid did not stay"
  left=$(find . -name 'out.pzk.*' ! -name "$first_aside")
  [ -z "$left" ] || fail "left $left"
  echo "passed: the link to nothing at $first_aside stays"
  ;;

socket-as-both-streams)
  # Wine gives a socket an id, as it gives a pipe. Bytes written into it
  # never come back as what the run reads, so it is not refused as the input.
  command -v python3 >/dev/null || skip "python3, which makes the socket, is not installed"
  wine "$pzkview" grid.pzk grid.bmp >/dev/null 2>&1
  for tool in zubrik pzkview; do
    if [ "$tool" = zubrik ]; then
      program=$zubrik sent=good.bmp expected=grid.pzk
    else
      program=$pzkview sent=grid.pzk expected=grid.bmp
    fi
    python3 -c 'import socket, subprocess, sys
ours, theirs = socket.socketpair()
run = subprocess.Popen(["wine", sys.argv[1], "-", "-"], stdin=theirs, stdout=theirs, stderr=open("errors.txt", "wb"))
theirs.close()
with open(sys.argv[2], "rb") as sent:
    ours.sendall(sent.read())
ours.shutdown(socket.SHUT_WR)
with open("back.bin", "wb") as back:
    while chunk := ours.recv(65536):
        back.write(chunk)
run.wait()' "$program" "$sent"
    if [ "$tool" = zubrik ]; then
      [ "$(head -n 1 errors.txt | tr -d '\r')" = output_file: ] || fail "($tool) $(report_of errors.txt)"
    else
      [ ! -s errors.txt ] || fail "($tool) $(cat errors.txt)"
    fi
    cmp -s back.bin "$expected" || fail "($tool) $(stat -c %s back.bin) bytes came back, not $(stat -c %s "$expected")"
    echo "passed: $tool"
  done
  ;;

same-file-in-two-drives)
  # One file under two names: a hard link in a folder of the prefix's drive
  # C:, which has a volume serial of its own, and here in Z:. The output is
  # the input under its other name, either way round: refused at stage 4,
  # also for a bitmap that fails after that (stage 5), and the file stays.
  # Its name in Z: lies beside the prefix, on the prefix's file system,
  # wherever the temporary folder is mounted.
  in_drive_c=$(mktemp -d "$WINEPREFIX/drive_c/zubrik-same-file-XXXXXX")
  beside_prefix=$(mktemp -d "$WINEPREFIX.same-file-XXXXXX")
  c_folder="C:\\${in_drive_c##*/drive_c/}"
  head -c 40 good.bmp >cut.bmp
  for bitmap in good cut; do
    for way in "C: to Z:" "Z: to C:"; do
      cp "$bitmap.bmp" "$beside_prefix/one.bmp"
      rm -f "$in_drive_c/one.bmp"
      ln "$beside_prefix/one.bmp" "$in_drive_c/one.bmp"
      if [ "$way" = "C: to Z:" ]; then
        wine "$zubrik" "$c_folder\\one.bmp" "$(windows_path "$beside_prefix/one.bmp")" >report.txt 2>&1
      else
        wine "$zubrik" "$(windows_path "$beside_prefix/one.bmp")" "$c_folder\\one.bmp" >report.txt 2>&1
      fi
      [ "$(report_of report.txt)" = "error:    $stage_4_text" ] || fail "($bitmap, $way) $(report_of report.txt)"
      cmp -s "$beside_prefix/one.bmp" "$bitmap.bmp" && [ "$in_drive_c/one.bmp" -ef "$beside_prefix/one.bmp" ] || fail "($bitmap, $way) the input changed"
      echo "passed: zubrik, $bitmap bitmap, $way"
    done
  done
  cp grid.pzk "$beside_prefix/one.pzk"
  rm -f "$in_drive_c/one.pzk"
  ln "$beside_prefix/one.pzk" "$in_drive_c/one.pzk"
  status=0
  wine "$pzkview" "$c_folder\\one.pzk" "$(windows_path "$beside_prefix/one.pzk")" >report.txt 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q "it is the input file" report.txt || fail "(pzkview) exit $status: $(cat report.txt)"
  cmp -s "$beside_prefix/one.pzk" grid.pzk || fail "(pzkview) the input changed"
  echo "passed: pzkview, C: to Z:"
  ;;

same-id-on-two-file-systems)
  # Two new tmpfs, whose first files share inode 2; Wine gives both volume
  # serial 0. Each case starts on new ones.
  wine "$pzkview" grid.pzk grid.bmp >/dev/null 2>&1
  # The input on one, the output on the other: a different file, converted.
  mount_tmpfs m1
  mount_tmpfs m2
  cp good.bmp m1/in.bmp
  printf 'old' >m2/out.pzk
  [ "$(stat -c %i m1/in.bmp)" = "$(stat -c %i m2/out.pzk)" ] || fail "the two files do not share an inode number"
  wine "$zubrik" "$(windows_path "$work/m1/in.bmp")" "$(windows_path "$work/m2/out.pzk")" >report.txt 2>&1
  cmp -s m2/out.pzk grid.pzk || fail "(zubrik, the input) $(report_of report.txt)"
  echo "passed: zubrik, an output of the input's inode number on another file system is written"
  mount_tmpfs m1
  mount_tmpfs m2
  cp grid.pzk m1/in.pzk
  printf 'old' >m2/out.bmp
  wine "$pzkview" "$(windows_path "$work/m1/in.pzk")" "$(windows_path "$work/m2/out.bmp")" >report.txt 2>&1 ||
    fail "(pzkview, the input) $(cat report.txt)"
  cmp -s m2/out.bmp grid.bmp || fail "(pzkview, the input) the bitmap was not written"
  echo "passed: pzkview, an output of the input's inode number on another file system is written"
  # Standard output a file on one, the output on the other: the output gets
  # the grid and standard output the report.
  mount_tmpfs m1
  mount_tmpfs m2
  printf 'old' >m2/out.pzk
  wine "$zubrik" good.bmp "$(windows_path "$work/m2/out.pzk")" >m1/log.txt 2>&1
  [ "$(stat -c %i m1/log.txt)" = "$(stat -c %i m2/out.pzk)" ] || fail "the two files do not share an inode number"
  cmp -s m2/out.pzk grid.pzk || fail "(zubrik, standard output) out.pzk holds $(stat -c %s m2/out.pzk) bytes"
  [ "$(head -n 1 m1/log.txt | tr -d '\r')" = output_file: ] || fail "(zubrik, standard output) log.txt: $(report_of m1/log.txt)"
  echo "passed: zubrik, standard output of the output's inode number on another file system is not the output"
  mount_tmpfs m1
  mount_tmpfs m2
  printf 'old' >m2/out.bmp
  wine "$pzkview" grid.pzk "$(windows_path "$work/m2/out.bmp")" >m1/log.txt 2>&1 || fail "(pzkview, standard output) $(cat m1/log.txt)"
  cmp -s m2/out.bmp grid.bmp || fail "(pzkview, standard output) out.bmp holds $(stat -c %s m2/out.bmp) bytes"
  [ ! -s m1/log.txt ] || fail "(pzkview, standard output) log.txt holds $(stat -c %s m1/log.txt) bytes"
  echo "passed: pzkview, standard output of the output's inode number on another file system is not the output"
  ;;

standard-output-cut-short)
  # A tmpfs of one page, 4000 bytes of it taken: the grid appended fills the
  # page after 96 bytes, and the disk is full.
  mkdir full
  mount -t tmpfs -o size=4k tmpfs full 2>/dev/null || skip "mounting a tmpfs is not allowed here"
  head -c 4000 /dev/zero | tr '\0' l >full/log
  cp full/log before.log
  # As cmd redirects it: a file that Wine's host shell opened is a handle
  # that Wine cannot cut.
  cp "$zubrik" zubrik.exe
  wine cmd /c "zubrik.exe good.bmp - >>full\log 2>report.txt" >/dev/null 2>&1
  [ "$(report_of report.txt)" = "error:    $stage_9_text" ] || fail "not stage 9: $(report_of report.txt)"
  cmp -s full/log before.log || fail "the log holds $(stat -c %s full/log) bytes, not the 4000 it held"
  echo "passed: the cut grid is taken back"
  ;;

long-real-path)
  # Six folders of 200 letters, three behind each link: the file's own path
  # is over 1200 characters, the typed one short.
  part=$(head -c 200 /dev/zero | tr '\0' d)
  mkdir -p "a/$part/$part/$part/$part/$part/$part"
  ln -s "$work/a/$part/$part/$part" l1
  ln -s "$part/$part/$part" "a/$part/$part/$part/l2"
  deep="a/$part/$part/$part/$part/$part/$part"
  [ $((${#work} + ${#deep} + 9)) -gt 1200 ] || fail "the real path is too short"
  wine "$zubrik" failing.bmp 'l1\l2\out.pzk' >report.txt 2>&1
  [ "$(head -n 1 report.txt | tr -d '\r')" = error: ] || fail "the failing run did not fail: $(report_of report.txt)"
  [ -z "$(ls -A "$deep")" ] || fail "a failing run left $(ls -A "$deep")"
  echo "passed: a failing run leaves no file"
  start_stoppable 'l1\l2\out.pzk' "$work/$deep/out.pzk" || fail "the stopped run never opened its output"
  stop_by_ctrl_c
  [ "$status" -eq "$control_c_exit" ] || fail "the stopped run ended with $status"
  [ -z "$(ls -A "$deep")" ] || fail "a stopped run left $(ls -A "$deep")"
  echo "passed: a stopped run leaves no file"
  wine "$zubrik" good.bmp 'l1\l2\out.pzk' >report.txt 2>&1
  cmp -s "$deep/out.pzk" grid.pzk || fail "a good run did not write its grid there: $(report_of report.txt)"
  echo "passed: a good run writes its grid there"
  ;;

*)
  fail "no case named $case_name"
  ;;
esac
