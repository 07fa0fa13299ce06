"""pzkview in a terminal, tmux's: the colours each cell was drawn with.

A tmux server of the test's own, detached, runs pzkview in windows of 80 x 24
with COLORTERM and --colors as each case has them, and `capture-pane -e`
gives back every cell with its colours. tmux keeps in its panes the colours a
program drew as it drew them, a palette index as an index and a 24-bit colour
as 24 bits, whatever the terminal it would show them on (default-terminal,
terminal-features), and capture-pane writes them out so; it only leaves out
an escape that repeats the colour before it, and ends a line with 39 and 49
in place of pzkview's reset. So the test follows the escapes' meaning, not
their bytes.

The grid: pixels 0 to 239 are the xterm palette's colours 16 to 255, which a
256-colour drawing must give as their own indices; the last 16 are random, a
24-bit drawing must give them as they are and a 256-colour one as indices of
the cube or the grey ramp, 16 to 255, never the 16 system colours.

usage: pzkview_in_tmux.py PZKVIEW
Exits 77 (skipped) where tmux is not installed.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

PALETTE_PIXELS = 240
# What the pane writes once pzkview has ended: its output is all in the pane
# by the time this line is, since both come through the one terminal.
ENDED = re.compile(r"pzkview ended with status (\d+)$")


def xterm_colour(index):
    """Colour 16 to 255 of the xterm palette: the 6 x 6 x 6 cube, then greys."""
    if index >= 232:
        grey = 8 + 10 * (index - 232)
        return (grey, grey, grey)
    levels = (0, 95, 135, 175, 215, 255)
    cube = index - 16
    return (levels[cube // 36], levels[cube // 6 % 6], levels[cube % 6])


def make_grid():
    shuffle = random.Random(2580)
    pixels = [xterm_colour(16 + i) for i in range(PALETTE_PIXELS)]
    pixels += [tuple(shuffle.randrange(256) for _ in range(3)) for _ in range(256 - PALETTE_PIXELS)]
    return pixels


def cells_of(captured):
    """Each line's cells as (character, foreground, background), a colour being
    ("rgb", r, g, b), ("index", n), ("system", n) or None for the default."""
    lines = []
    for text in captured.split("\n"):
        foreground = background = None
        cells = []
        for escape, character in re.findall(r"\x1b\[([0-9;:]*)m|(.)", text, re.S):
            if character:
                cells.append((character, foreground, background))
                continue
            words = [int(word) if word else 0 for word in escape.split(";")]
            while words:
                word = words.pop(0)
                if word == 0:
                    foreground = background = None
                elif word in (38, 48):
                    kind = words.pop(0)
                    colour = ("rgb", *[words.pop(0) for _ in range(3)]) if kind == 2 else ("index", words.pop(0))
                    if word == 38:
                        foreground = colour
                    else:
                        background = colour
                elif word == 39:
                    foreground = None
                elif word == 49:
                    background = None
                elif 30 <= word <= 37 or 90 <= word <= 97:
                    foreground = ("system", word)
                elif 40 <= word <= 47 or 100 <= word <= 107:
                    background = ("system", word)
        lines.append(cells)
    return lines


def faults_of(captured, grid, direct):
    """What differs between the captured pane and the grid drawn with 24-bit
    colours (direct) or the palette's."""
    # The pane's lines, those scrolled off the top first, without the empty
    # ones below and the line that tells how pzkview ended.
    lines = [line for line in cells_of(captured) if line and not ENDED.search("".join(c[0] for c in line))]
    faults = []
    if len(lines) != 8:
        faults.append(f"{len(lines)} lines, not 8")
    for row in range(8):
        cells = lines[row] if row < len(lines) else []
        if len(cells) != 16:
            faults.append(f"line {row}: {len(cells)} cells, not 16")
            continue
        for x, (character, foreground, background) in enumerate(cells):
            for layer, pixel, colour in (("upper", 32 * row + x, foreground), ("lower", 32 * row + 16 + x, background)):
                if direct:
                    wanted = ("rgb", *grid[pixel])
                elif pixel < PALETTE_PIXELS:
                    wanted = ("index", 16 + pixel)
                elif colour is not None and colour[0] == "index" and 16 <= colour[1] <= 255:
                    wanted = colour
                else:
                    wanted = "an index from 16 to 255"
                if colour != wanted:
                    faults.append(f"cell ({x}, {row}), {layer} pixel {pixel}: {colour}, not {wanted}")
            if character != "\u2580":
                faults.append(f"cell ({x}, {row}): {character!r}, not the upper half block")
    return faults


# COLORTERM (None: unset), the terminal's name, pzkview's options, and whether
# the picture must come in 24-bit colours.
CASES = [
    (None, "tmux-256color", [], False),
    ("", "tmux-256color", [], False),
    ("truecolor", "tmux-256color", [], True),
    ("24bit", "tmux-256color", [], True),
    ("yes", "tmux-256color", [], False),
    # The terminal's name is not asked, whatever it says.
    (None, "xterm-direct", [], False),
    ("truecolor", "dumb", [], True),
    (None, "tmux-256color", ["--colors", "24bit"], True),
    ("truecolor", "tmux-256color", ["--colors", "256"], False),
    ("24bit", "tmux-256color", ["--colors", "24bit"], True),
]


def main():
    if shutil.which("tmux") is None:
        print("skipped: tmux is not installed")
        sys.exit(77)
    pzkview = os.path.abspath(sys.argv[1])
    grid = make_grid()
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "in.pzk"), "wb") as pzk:
            pzk.write(bytes(component for pixel in grid for component in pixel))
        # A server of the test's own, on a socket in its folder, with no
        # configuration read.
        tmux = ["tmux", "-S", os.path.join(work, "socket"), "-f", "/dev/null"]
        environment = {key: value for key, value in os.environ.items() if key not in ("TMUX", "COLORTERM")}
        environment["TERM"] = "xterm-256color"

        def run(*words):
            return subprocess.run(tmux + list(words), env=environment, check=True, capture_output=True, text=True).stdout

        run("new-session", "-d", "-x", "80", "-y", "24", "-c", work, "sleep", "120")
        try:
            for number, (colorterm, term, options, _) in enumerate(CASES):
                setting = ["-u", "COLORTERM"] if colorterm is None else [f"COLORTERM={colorterm}"]
                run("new-window", "-d", "-c", work, "-n", f"case{number}", "sh", "-c",
                    '"$@"; echo "pzkview ended with status $?"; exec sleep 120', "sh",
                    "env", *setting, f"TERM={term}", pzkview, *options, "in.pzk")
            failed = False
            for number, (colorterm, term, options, direct) in enumerate(CASES):
                name = f"COLORTERM {'unset' if colorterm is None else repr(colorterm)}, TERM {term}, " \
                       f"options {' '.join(options) or 'none'}"
                target = f":case{number}"
                for _ in range(500):
                    captured = run("capture-pane", "-p", "-e", "-S", "-", "-t", target)
                    ended = [ENDED.search(line) for line in captured.split("\n") if ENDED.search(line)]
                    if ended:
                        break
                    time.sleep(0.02)
                faults = []
                if not ended or ended[0].group(1) != "0":
                    faults.append(f"pzkview did not end with status 0: {ended[0].group(0) if ended else 'not ended'}")
                faults += faults_of(captured, grid, direct)
                if faults:
                    failed = True
                    print(f"FAILED: {name}, {'24-bit' if direct else '256'} colours wanted:")
                    for fault in faults[:4]:
                        print(f"    {fault}")
                    print(f"    ({len(faults)} faults; the pane as captured begins {captured[:160]!r})")
                else:
                    print(f"passed: {name}: {'24-bit' if direct else '256'} colours")
        finally:
            subprocess.run(tmux + ["kill-server"], env=environment, capture_output=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
