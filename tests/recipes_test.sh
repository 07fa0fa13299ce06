#!/usr/bin/env bash
# Runs one recipe of the users' guides, exactly as the guides write it, and
# checks what zubrik makes of the result. The recipe's command is first looked
# up in each guide, so guides and a test that drift apart fail here.
#
# usage: recipes_test.sh RECIPE ZUBRIK SAMPLE_BMP WINE_RUN GUIDE...
# For the Windows recipes ZUBRIK is zubrik.exe and WINE_RUN the build's Wine
# wrapper; elsewhere WINE_RUN is "-". Exits 77 (skipped) with a reason where
# the recipe's program is missing.
set -euo pipefail
recipe=$1
zubrik=$(realpath "$2")
sample=$(realpath "$3")
wine_run=$4
shift 4

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}

case $recipe in
  imagemagick-truecolor) command='convert in.png -type TrueColor BMP3:in.bmp' ;;
  imagemagick-palette) command='convert in.png -type Palette -compress None BMP3:in.bmp' ;;
  imagemagick-resize) command='convert in.png -resize 16x16 -type TrueColor BMP3:in.bmp' ;;
  imagemagick-flatten) command='convert in.png -background white -alpha remove -type TrueColor BMP3:in.bmp' ;;
  png-batch) command='for f in *.png; do convert "$f" -background white -alpha remove -resize 16x16 -type TrueColor BMP3:- | zubrik - "${f%.png}.pzk"; done' ;;
  pillow) command='python3 -c '\''from PIL import Image; Image.open("in.png").convert("RGB").save("in.bmp")'\''' ;;
  shell-loop) command='for f in *.bmp; do zubrik "$f" "${f%.bmp}.pzk"; done' ;;
  find-xargs) command='find . -name '\''*.bmp'\'' -print0 | xargs -0 -P"$(nproc)" -I{} sh -c '\''echo "$1:" $(zubrik "$1" "${1%.bmp}.pzk")'\'' sh {}' ;;
  shell-failures) command='for f in *.bmp; do [ "$(zubrik "$f" "${f%.bmp}.pzk" | head -n 1)" = output_file: ] || echo "$f failed"; done' ;;
  cmd-loop) command='for %f in (*.bmp) do zubrik "%f" "%~nf.pzk"' ;;
  cmd-drop) command='@"%~dp0zubrik.exe" "%~1" "%~dpn1.pzk" & pause' ;;
  cmd-failures) command='for %f in (*.bmp) do @for /f %l in ('\''zubrik "%f" "%~nf.pzk"'\'') do @if "%l"=="error:" echo %f failed' ;;
  powershell) command='Get-ChildItem *.bmp | ForEach-Object { zubrik $_.Name ($_.BaseName + ".pzk") }' ;;
  *) fail "no recipe named $recipe" ;;
esac
for guide in "$@"; do
  grep -qF -- "    $command" "$guide" || fail "$guide no longer holds the command: $command"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# What the recipe's programs put in a temporary folder goes with the test's:
# ImageMagick, ended by a pipe whose reader has gone, leaves its files.
mkdir tmp
export TMPDIR="$work/tmp"
# The programs of a recipe are taken from PATH, as a user's shell takes them;
# zubrik is the one built here, the rest Debian's where they are installed.
mkdir bin
ln -s "$zubrik" bin/zubrik
export PATH="$work/bin:/usr/bin:$PATH"

# A 20 x 14 picture in which every pixel differs, as raw red, green, blue bytes.
LC_ALL=C awk 'BEGIN { for (y = 0; y < 14; y++) for (x = 0; x < 20; x++)
                        printf "%c%c%c", (x * 12 + 3) % 256, (y * 18 + 5) % 256, (x * 7 + y * 29) % 256 }' > picture.rgb

# The same picture with its left 7 columns transparent, as red, green, blue,
# alpha, and as it is flattened onto white.
LC_ALL=C awk 'BEGIN { for (y = 0; y < 14; y++) for (x = 0; x < 20; x++)
                        printf "%c%c%c%c", (x * 12 + 3) % 256, (y * 18 + 5) % 256, (x * 7 + y * 29) % 256, x < 7 ? 0 : 255 }' > picture.rgba
LC_ALL=C awk 'BEGIN { for (y = 0; y < 14; y++) for (x = 0; x < 20; x++)
                        if (x < 7) printf "%c%c%c", 255, 255, 255
                        else printf "%c%c%c", (x * 12 + 3) % 256, (y * 18 + 5) % 256, (x * 7 + y * 29) % 256 }' > flattened.rgb

# The pzk file of a picture given as raw red, green, blue bytes: its top-left
# 16 x 16 pixels centred on black, the odd row and column going to the bottom
# and the right.
placed_pzk() { # rgb_file width height
  local w=$(($2 < 16 ? $2 : 16)) h=$(($3 < 16 ? $3 : 16))
  local top=$(((16 - h) / 2)) left=$(((16 - w) / 2))
  head -c $((48 * top)) /dev/zero
  for y in $(seq 0 $((h - 1))); do
    head -c $((3 * left)) /dev/zero
    tail -c +$((y * 3 * $2 + 1)) "$1" | head -c $((3 * w))
    head -c $((3 * (16 - left - w))) /dev/zero
  done
  head -c $((48 * (16 - top - h))) /dev/zero
}

has_imagemagick() { convert -version 2>/dev/null | grep -q ImageMagick; }
has_pillow() { python3 -c 'import PIL' 2>/dev/null; }

# The pzk file of a bitmap as ImageMagick reads it.
imagemagick_pzk() {
  convert "$1" -depth 8 rgb:read.rgb
  placed_pzk read.rgb $(identify -format '%w %h' "$1")
}

convert_and_compare() { # bitmap expected_file
  local result
  result=$(zubrik "$1" out.pzk)
  [ "$result" = "$(printf 'output_file:\n    %s' "$work/out.pzk")" ] || fail "zubrik printed: $result"
  cmp out.pzk "$2" || fail "the pzk file differs from the picture"
}

case $recipe in
  imagemagick-*)
    has_imagemagick || skip "ImageMagick's convert is not installed"
    case $recipe in
      imagemagick-flatten) convert -size 20x14 -depth 8 rgba:picture.rgba in.png ;;
      *) convert -size 20x14 -depth 8 rgb:picture.rgb in.png ;;
    esac
    bash -c "$command"
    case $recipe in
      imagemagick-truecolor) placed_pzk picture.rgb 20 14 > expected.pzk ;;
      # Transparent pixels white, the others as they were.
      imagemagick-flatten) placed_pzk flattened.rgb 20 14 > expected.pzk ;;
      # Fewer colours, or a smaller picture: the reference is ImageMagick's own
      # reading of the bitmap it wrote.
      *) imagemagick_pzk in.bmp > expected.pzk ;;
    esac
    convert_and_compare in.bmp expected.pzk
    ;;
  pillow)
    has_pillow || skip "Pillow is not installed"
    python3 -c 'import sys; from PIL import Image; Image.frombytes("RGB", (20, 14), open("picture.rgb", "rb").read()).save("in.png")'
    bash -c "$command"
    placed_pzk picture.rgb 20 14 > expected.pzk
    convert_and_compare in.bmp expected.pzk
    ;;
  png-batch)
    has_imagemagick || skip "ImageMagick's convert is not installed"
    # Three pictures with transparent pixels, one with a space in its name.
    names=("a b" two three)
    for name in "${names[@]}"; do
      convert -size 20x14 -depth 8 rgba:picture.rgba "$name.png"
    done
    bash -c "$command" > /dev/null
    [ -z "$(compgen -G '*.bmp')" ] || fail "the recipe left bitmaps behind"
    # The reference: ImageMagick's own reading of the flattened, shrunk bitmap
    # it writes, 16 x 11.
    convert two.png -background white -alpha remove -resize 16x16 -type TrueColor BMP3:reference.bmp
    imagemagick_pzk reference.bmp > expected.pzk
    for name in "${names[@]}"; do
      cmp expected.pzk "$name.pzk" || fail "$name.png was not converted as flattened and shrunk"
    done
    ;;
  cmd-drop)
    [ "$wine_run" != - ] || skip "cmd.exe runs only with the Windows build, under Wine"
    # The script beside zubrik.exe, and a bitmap in a folder of its own, both
    # with spaces in their names.
    mkdir "my tools" "my pictures"
    cp "$zubrik" "my tools/zubrik.exe"
    printf '%s\r\n' "$command" > "my tools/zubrik-drop.cmd"
    cp "$sample" "my pictures/my icon.bmp"
    "$wine_run" "$zubrik" "$sample" reference.pzk > /dev/null
    prefix=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")
    folder=$(printf 'Z:%s' "$work" | tr / '\\')
    # As Explorer starts the script for a bitmap dropped on it: its full path
    # and the bitmap's, each quoted, typed at cmd.exe's prompt (Wine would
    # quote arguments again), then a key for the pause.
    printed=$(printf '"%s" "%s"\r\n\r\n' "$folder\my tools\zubrik-drop.cmd" "$folder\my pictures\my icon.bmp" |
      WINEPREFIX=$prefix WINEDEBUG=-all wine cmd 2>&1 | tr -d '\r')
    cmp reference.pzk "my pictures/my icon.pzk" || fail "the dropped bitmap was not converted beside itself"
    [ ! -e "my tools/pzk.tmp" ] || fail "the pzk file landed beside zubrik.exe"
    grep -q 'output_file:$' <<< "$printed" || fail "the script showed no report: $printed"
    grep -q 'Press any key' <<< "$printed" || fail "the script did not wait for a key: $printed"
    ;;
  shell-failures | cmd-failures)
    # Two bitmaps that convert and one cut short, which fails at stage 9.
    cp "$sample" "a b.bmp"
    cp "$sample" two.bmp
    head -c 100 "$sample" > cut.bmp
    case $recipe in
      shell-failures)
        printed=$(bash -c "$command")
        ;;
      cmd-failures)
        [ "$wine_run" != - ] || skip "cmd.exe runs only with the Windows build, under Wine"
        "$wine_run" "$zubrik" > /dev/null
        prefix=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")
        # Only the lines the recipe echoes, without cmd.exe's prompt and line ends.
        printed=$(printf '%s\r\n' "$command" |
          WINEPREFIX=$prefix WINEDEBUG=-all WINEPATH="Z:$(dirname "$zubrik")" wine cmd 2>&1 | tr -d '\r' | grep -o '[^>]* failed$')
        ;;
    esac
    [ "$printed" = "cut.bmp failed" ] || fail "the recipe printed: $printed"
    [ "$(wc -c < "a b.pzk")" -eq 768 ] && [ "$(wc -c < two.pzk)" -eq 768 ] || fail "the bitmaps that convert were not converted"
    [ ! -e cut.pzk ] || fail "the failed conversion left cut.pzk"
    ;;
  shell-loop | find-xargs | cmd-loop | powershell)
    # Three bitmaps, one with a space in its name, converted in one go.
    names=("a b" two three)
    for name in "${names[@]}"; do
      cp "$sample" "$name.bmp"
    done
    case $recipe in
      shell-loop)
        zubrik "$sample" "$work/reference.pzk" > /dev/null
        bash -c "$command" > /dev/null
        ;;
      find-xargs)
        zubrik "$sample" "$work/reference.pzk" > /dev/null
        # A bitmap that fails among them: each report is one line behind the
        # name of its bitmap.
        head -c 100 "$sample" > cut.bmp
        printed=$(bash -c "$command" | sort)
        expected=$(for name in "a b" cut three two; do
          case $name in
            cut) echo "./cut.bmp: error: $(zubrik cut.bmp cut.pzk | tail -n 1 | sed 's/^ *//')" ;;
            *) echo "./$name.bmp: output_file: $work/$name.pzk" ;;
          esac
        done | sort)
        [ "$printed" = "$expected" ] || fail "the recipe printed: $printed"
        ;;
      powershell)
        command -v pwsh > /dev/null || skip "PowerShell (pwsh) is not installed"
        zubrik "$sample" "$work/reference.pzk" > /dev/null
        pwsh -NoProfile -NonInteractive -Command "$command" > /dev/null
        ;;
      cmd-loop)
        [ "$wine_run" != - ] || skip "cmd.exe runs only with the Windows build, under Wine"
        "$wine_run" "$zubrik" "$sample" reference.pzk > /dev/null
        # cmd.exe reads the command as typed at its prompt; Wine would quote
        # it again if it came as arguments.
        prefix=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$wine_run")
        printf '%s\r\n' "$command" |
          WINEPREFIX=$prefix WINEDEBUG=-all WINEPATH="Z:$(dirname "$zubrik")" wine cmd > cmd-output.txt 2>&1
        ;;
    esac
    [ "$(wc -c < reference.pzk)" -eq 768 ] || fail "no reference pzk file"
    for name in "${names[@]}"; do
      cmp reference.pzk "$name.pzk" || fail "$name.bmp was not converted"
    done
    ;;
esac
echo "passed: $recipe"
