#!/usr/bin/env bash
# The picture at the top of README.md is what the tools make of the sample
# today, pixel for pixel, so a change to the sample or the tools that alters
# it fails here until tools/make-readme-picture is run again.
#
# usage: readme_picture_test.sh SOURCE_DIR ZUBRIK PZKVIEW
# Exits 77 (skipped) where ImageMagick's convert is missing.
set -euo pipefail
source_dir=$1
convert -version 2>/dev/null | grep -q ImageMagick || { echo "skipped: ImageMagick's convert is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/tools/make-readme-picture" "$2" "$3" "$work/made.png"
convert "$work/made.png" rgb:"$work/made.rgb"
convert "$source_dir/doc/gradient.png" rgb:"$work/committed.rgb"
[ "$(identify -format '%w x %h' "$work/made.png")" = "$(identify -format '%w x %h' "$source_dir/doc/gradient.png")" ] &&
  cmp -s "$work/made.rgb" "$work/committed.rgb" ||
  { echo "FAILED: doc/gradient.png is not what tools/make-readme-picture makes now"; exit 1; }
echo "passed: doc/gradient.png"
