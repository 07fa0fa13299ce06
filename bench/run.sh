#!/usr/bin/env bash
# Times one conversion by zubrik, by ImageMagick, by Pillow and by the
# system-call bound (bound.c) on 24-bit bitmaps of 16 x 16, 1024 x 1024 and
# 8000 x 8000. Checks first that all four write the same 768 bytes, then
# prints a table of median wall time (hyperfine) and peak memory (GNU time).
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
echo "zubrik and the bound are linked $linking"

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

# Programs that are compared with each other run in one hyperfine call, so
# that a drift in the machine's speed touches them alike.
time_together() { # name command...
  local name=$1
  shift
  hyperfine -N --warmup 10 --min-runs 20 --export-json "$work/$name.json" "$@" >/dev/null 2>&1
}
fast=()
for size in "${sizes[@]}"; do
  fast+=("$(command_for bound "$size")" "$(command_for zubrik "$size")")
done
# The fast ones take about a millisecond, where the machine's own noise is
# large: three rounds, and the median of the three medians.
for round in 1 2 3; do
  time_together "fast-$round" "${fast[@]}"
done
for program in imagemagick pillow; do
  time_together "$program" "$(command_for "$program" 16)" "$(command_for "$program" 1024)" "$(command_for "$program" 8000)"
done

for size in "${sizes[@]}"; do
  for program in "${programs[@]}"; do
    /usr/bin/time -f '%M' -o "$work/peak-$program-$size" $(command_for "$program" "$size") >/dev/null
  done
done

"$python" - "$work" <<'PY'
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
sizes = (16, 1024, 8000)
def medians(name):
    return [result["median"] for result in json.loads((work / f"{name}.json").read_text())["results"]]
# In the order the commands were given to hyperfine.
rounds = [medians(f"fast-{round}") for round in (1, 2, 3)]
fast = [sorted(values)[1] for values in zip(*rounds)]
seconds = {}
for i, size in enumerate(sizes):
    seconds[(size, "bound")], seconds[(size, "zubrik")] = fast[2 * i], fast[2 * i + 1]
for program in ("imagemagick", "pillow"):
    for size, value in zip(sizes, medians(program)):
        seconds[(size, program)] = value
peak = {key: int((work / f"peak-{key[1]}-{key[0]}").read_text().split()[-1]) for key in seconds}
print("| picture | program | median time | peak memory |")
print("|---|---|---|---|")
for size in sizes:
    for program in ("bound", "zubrik", "imagemagick", "pillow"):
        print(f"| {size} x {size} | {program} | {seconds[(size, program)] * 1000:.2f} ms | {peak[(size, program)] / 1024:.1f} MiB |")
print()
print(f"zubrik / bound, 16 x 16: {seconds[(16, 'zubrik')] / seconds[(16, 'bound')]:.2f} (target at most 1.10)")
print(f"zubrik 8000 x 8000 / 16 x 16: {seconds[(8000, 'zubrik')] / seconds[(16, 'zubrik')]:.2f} (target at most 1.20)")
most = max(peak[(size, "zubrik")] for size in sizes)
print(f"zubrik peak memory: {most / 1024:.1f} MiB (target at most 4 MiB)")
PY
