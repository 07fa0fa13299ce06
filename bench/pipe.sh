#!/usr/bin/env bash
# Times zubrik on an 8000 x 8000 bottom-up 24-bit bitmap (about 192 MB) given
# through a pipe, which it must read through to the top rows at the end,
# against cat reading the same pipe into /dev/null. Checks first that the pipe
# gives the file's grid; prints the medians (hyperfine, three rounds, the
# median of their medians), their ratio and zubrik's peak memory (GNU time)
# through a pipe for 16 x 16, 1024 x 1024 and 8000 x 8000.
#
# usage: bench/pipe.sh [ZUBRIK]   (default: build/release/bin/zubrik)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zubrik=$(realpath "${1:-$here/../build/release/bin/zubrik}")
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

big="$work/8000.bmp"
"$python" "$here/make_bitmap.py" 8000 8000 "$big"
"$zubrik" "$big" "$work/file.pzk" >/dev/null
cat "$big" | "$zubrik" /dev/stdin "$work/pipe.pzk" >/dev/null
cmp "$work/file.pzk" "$work/pipe.pzk" || { echo "the pipe and the file give different grids" >&2; exit 1; }
echo "the pipe gives the file's 768 bytes"

zubrik_command="cat $big | $zubrik /dev/stdin $work/pipe.pzk"
cat_command="cat $big | cat > /dev/null"
for round in 1 2 3; do
  hyperfine --warmup 3 --min-runs 15 --export-json "$work/round-$round.json" \
    "$zubrik_command" "$cat_command" >/dev/null 2>&1
done
# Peak memory must not grow with the picture.
for size in 16 1024 8000; do
  [ -f "$work/$size.bmp" ] || "$python" "$here/make_bitmap.py" "$size" "$size" "$work/$size.bmp"
  cat "$work/$size.bmp" | /usr/bin/time -f '%M' -o "$work/peak-$size" "$zubrik" /dev/stdin "$work/pipe.pzk" >/dev/null
done

"$python" - "$work" <<'PY'
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
rounds = [[r["median"] for r in json.loads((work / f"round-{n}.json").read_text())["results"]] for n in (1, 2, 3)]
zubrik, cat = (sorted(values)[1] for values in zip(*rounds))
print("| 8000 x 8000 through a pipe | median time |")
print("|---|---|")
print(f"| cat big.bmp \\| zubrik /dev/stdin out.pzk | {zubrik * 1000:.1f} ms |")
print(f"| cat big.bmp \\| cat > /dev/null | {cat * 1000:.1f} ms |")
print()
print("medians of the three rounds, zubrik:", ", ".join(f"{r[0] * 1000:.1f} ms" for r in rounds),
      "; cat:", ", ".join(f"{r[1] * 1000:.1f} ms" for r in rounds))
print(f"zubrik / cat through a pipe: {zubrik / cat:.2f} (target at most 1.20)")
peak = {size: int((work / f"peak-{size}").read_text().split()[-1]) for size in (16, 1024, 8000)}
print("zubrik peak memory through a pipe:", ", ".join(f"{size} x {size}: {kib / 1024:.1f} MiB" for size, kib in peak.items()),
      "(target under 4 MiB)")
PY
