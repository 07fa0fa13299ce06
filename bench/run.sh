#!/usr/bin/env bash
# Times one conversion by zubrik, by ImageMagick, by Pillow and by the
# system-call bound (bound.c) on 24-bit bitmaps of 16 x 16, 1024 x 1024 and
# 8000 x 8000. Checks first that all four write the same 768 bytes, then
# prints a table of median CPU time and peak memory (cpu_rounds.c), and
# zubrik's ratios to the bound.
#
# usage: bench/run.sh [ZUBRIK]   (default: build/release/bin/zubrik)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zubrik=$(realpath "${1:-$here/../build/release/bin/zubrik}")
python=/usr/bin/python3
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bound is linked as zubrik is, dynamically (the release build) or
# statically (-DZUBRIK_STATIC=ON): both start with the dynamic loader or both
# without, so their times compare like with like.
linking=dynamically
link_options=()
if ! readelf -l "$zubrik" | grep 'program interpreter' >/dev/null; then
  linking=statically
  link_options=(-static)
fi
cc -O2 "${link_options[@]}" -o "$work/bound" "$here/bound.c"

command_for() { # program size
  local input="$work/$2.bmp" output="$work/$1-$2.pzk"
  case $1 in
    bound) echo "$work/bound $input $output" ;;
    zubrik) echo "$zubrik $input $output" ;;
    imagemagick) echo "$convert $input -crop 16x16+0+0 +repage -background black -gravity center -extent 16x16 -depth 8 rgb:$output" ;;
    pillow) echo "$python $here/pillow_convert.py $input $output" ;;
  esac
}

programs=(bound zubrik imagemagick pillow)
sizes=(16 1024 8000)
for size in "${sizes[@]}"; do
  "$python" "$here/make_bitmap.py" "$size" "$size" "$work/$size.bmp"
  for program in "${programs[@]}"; do
    $(command_for "$program" "$size") >/dev/null
  done
  for program in "${programs[@]}"; do
    cmp "$work/zubrik-$size.pzk" "$work/$program-$size.pzk" ||
      { echo "$program and zubrik differ on $size x $size" >&2; exit 1; }
  done
done
echo "all four programs write the same 768 bytes for every size"

# CPU time, not wall time: on a shared machine wall time swings with the load
# for the same pair of commands, while the CPU time the system accounts to
# each process holds steady. The fast commands run in turn, round after round,
# each compared with the bound at 16 x 16 in its own round.
cc -O2 -o "$work/cpu_rounds" "$here/cpu_rounds.c"
fast=()
for size in "${sizes[@]}"; do
  fast+=("$(command_for bound "$size")" "$(command_for zubrik "$size")")
done
"$work/cpu_rounds" 63 "${fast[@]}" >"$work/fast"
slow=("$(command_for bound 16)")
for program in imagemagick pillow; do
  for size in "${sizes[@]}"; do
    slow+=("$(command_for "$program" "$size")")
  done
done
"$work/cpu_rounds" 5 "${slow[@]}" >"$work/slow"

"$python" - "$work" "$linking" <<'PY'
import pathlib, sys
work, linking = pathlib.Path(sys.argv[1]), sys.argv[2]
sizes = (16, 1024, 8000)
def lines(name):
    return [line.split() for line in (work / name).read_text().splitlines()]
# In the order the commands were given: per size bound then zubrik, then
# ImageMagick's three sizes and Pillow's.
fast, slow = lines("fast"), lines("slow")[1:]
figures = {}
for i, size in enumerate(sizes):
    figures[(size, "bound")], figures[(size, "zubrik")] = fast[2 * i], fast[2 * i + 1]
for j, program in enumerate(("imagemagick", "pillow")):
    for i, size in enumerate(sizes):
        figures[(size, program)] = slow[3 * j + i]
print(f"zubrik and the bound linked {linking}; median CPU time (user + system) of each process")
print()
print("| picture | program | median CPU time | peak memory |")
print("|---|---|---|---|")
for size in sizes:
    for program in ("bound", "zubrik", "imagemagick", "pillow"):
        microseconds, _, peak = figures[(size, program)]
        print(f"| {size} x {size} | {program} | {float(microseconds) / 1000:.2f} ms | {int(peak) / 1024:.1f} MiB |")
print()
# Ratios are medians of the per-round ratios, each against the bound at
# 16 x 16 of the same round.
ratio = {size: float(figures[(size, "zubrik")][1]) for size in sizes}
print(f"zubrik / bound in CPU time, 16 x 16: {ratio[16]:.2f} (target at most 1.15)")
print(f"zubrik 8000 x 8000 / 16 x 16 in CPU time: {ratio[8000] / ratio[16]:.2f} (target at most 1.20)")
most = max(int(figures[(size, "zubrik")][2]) for size in sizes)
print(f"zubrik peak memory: {most / 1024:.1f} MiB (target at most 4 MiB)")
PY
