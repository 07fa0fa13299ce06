"""Writes a pzk file as bitmaps with pzkview and reads them back with Pillow.

Each bitmap must be a 24-bit picture of 16 x N pixels a side in which every
N x N block is the colour of its pzk pixel, for N = 1, 2, 3, 16 (the default)
and 64.

usage: pzkview_with_pillow.py PZKVIEW
Exits 77 when Pillow is missing, so the test counts as skipped.
"""
import os
import random
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("skipped: Pillow is not installed")
    sys.exit(77)


def block_faults(path, grid, scale):
    with Image.open(path) as picture:
        side = 16 * scale
        if (picture.format, picture.mode, picture.size) != ("BMP", "RGB", (side, side)):
            return [f"{picture.format} {picture.mode} {picture.size}, not BMP RGB {side} x {side}"]
        faults = []
        for y in range(16):
            for x in range(16):
                block = picture.crop((x * scale, y * scale, (x + 1) * scale, (y + 1) * scale))
                colours = block.getcolors(scale * scale)
                at = 3 * (16 * y + x)
                expected = [(scale * scale, tuple(grid[at : at + 3]))]
                if colours != expected:
                    faults.append(f"block ({x}, {y}): {colours}, not {expected}")
        return faults


def main():
    pzkview = sys.argv[1]
    grid = random.Random(2580).randbytes(768)
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        pzk = os.path.join(scratch, "in.pzk")
        bitmap = os.path.join(scratch, "out.bmp")
        with open(pzk, "wb") as file:
            file.write(grid)
        for scale, words in ((1, ["--scale", "1"]), (2, ["--scale", "2"]), (3, ["--scale", "3"]), (16, []),
                             (64, ["--scale", "64"])):
            subprocess.run([pzkview, *words, pzk, bitmap], check=True, capture_output=True)
            faults = block_faults(bitmap, grid, scale)
            for fault in faults[:5]:
                print(f"scale {scale}: {fault}")
            failed += bool(faults)
            print(f"scale {scale}: {'differs' if faults else 'agrees'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
