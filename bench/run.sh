#!/usr/bin/env bash
# Times one conversion by zubrik, by ImageMagick, by Pillow and by the
# system-call bound (bound.c) on 24-bit bitmaps of 16 x 16, 1024 x 1024 and
# 8000 x 8000. Checks first that all four write the same 768 bytes, then
# prints a table of median wall time (hyperfine) and peak memory (GNU time).
#
# usage: bench/run.sh [ZUBRIK]   (default: build/release/zubrik)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zubrik=$(realpath "${1:-$here/../build/release/zubrik}")
python=/usr/bin/python3
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -o "$work/bound" "$here/bound.c"

command_for() { # tool input output
  case $1 in
    zubrik) echo "$zubrik $2 $3" ;;
    bound) echo "$work/bound $2 $3" ;;
    imagemagick) echo "$convert $2 -crop 16x16+0+0 +repage -background black -gravity center -extent 16x16 -depth 8 rgb:$3" ;;
    pillow) echo "$python $here/pillow_convert.py $2 $3" ;;
  esac
}

tools=(bound zubrik imagemagick pillow)
printf '| picture | program | median time | peak memory |\n|---|---|---|---|\n' > "$work/table"
for size in 16 1024 8000; do
  input="$work/$size.bmp"
  "$python" "$here/make_bitmap.py" "$size" "$size" "$input"
  for tool in "${tools[@]}"; do
    $(command_for "$tool" "$input" "$work/$tool.pzk")
  done
  for tool in "${tools[@]}"; do
    cmp "$work/zubrik.pzk" "$work/$tool.pzk" || { echo "$tool differs from zubrik on $size x $size" >&2; exit 1; }
  done
  for tool in "${tools[@]}"; do
    command=$(command_for "$tool" "$input" "$work/$tool.pzk")
    hyperfine -N --warmup 5 --min-runs 20 --export-json "$work/$tool-$size.json" "$command" >/dev/null 2>&1
    median=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/$tool-$size.json")
    peak=0
    for _ in 1 2 3; do
      /usr/bin/time -f '%M' -o "$work/peak" $command >/dev/null 2>&1
      kib=$(tail -n 1 "$work/peak")
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$size $tool $median $peak" >> "$work/results"
    "$python" -c 'import sys; s, t, m, k = sys.argv[1:]; print(f"| {s} x {s} | {t} | {float(m) * 1000:.2f} ms | {int(k) / 1024:.1f} MiB |")' \
      "$size" "$tool" "$median" "$peak" >> "$work/table"
  done
done
cat "$work/table"
"$python" - "$work/results" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    size, tool, median, peak = line.split()
    rows[(int(size), tool)] = (float(median), int(peak))
bound = rows[(16, "bound")][0]
small, large = rows[(16, "zubrik")][0], rows[(8000, "zubrik")][0]
peak = max(kib for (size, tool), (_, kib) in rows.items() if tool == "zubrik")
print()
print(f"zubrik / bound, 16 x 16: {small / bound:.2f} (target at most 1.10)")
print(f"zubrik 8000 x 8000 / 16 x 16: {large / small:.2f} (target at most 1.20)")
print(f"zubrik peak memory: {peak / 1024:.1f} MiB (target at most 4 MiB)")
PY
