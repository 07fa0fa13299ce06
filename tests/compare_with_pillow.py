"""Converts the bitmaps of a folder with zubrik and with Pillow and compares.

Only files on which the two readings agree take part: a 40-byte info header,
BI_RGB, 1, 4, 8 or 24 bits per pixel and a full colour table. Pillow's picture
is cropped to its top-left 16 x 16 pixels and centred on black.

usage: compare_with_pillow.py ZUBRIK BITMAP_FOLDER
Exits 77 when Pillow is missing, so the test counts as skipped.
"""
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    print("skipped: Pillow is not installed")
    sys.exit(77)


def comparable(data):
    if len(data) < 54 or data[:2] != b"BM":
        return False
    size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    used = struct.unpack_from("<I", data, 46)[0]
    if size != 40 or compression != 0 or bits not in (1, 4, 8, 24) or width <= 0 or height == 0:
        return False
    return bits == 24 or used in (0, 1 << bits)


def pillow_pzk(path):
    with Image.open(path) as picture:
        picture = picture.convert("RGB")
        crop = picture.crop((0, 0, min(16, picture.width), min(16, picture.height)))
        grid = Image.new("RGB", (16, 16))
        grid.paste(crop, ((16 - crop.width) // 2, (16 - crop.height) // 2))
        return grid.tobytes()


def main():
    zubrik, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    compared = failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "out.pzk")
        for path in sorted(folder.rglob("*.bmp")):
            if not comparable(path.read_bytes()):
                continue
            try:
                expected = pillow_pzk(path)
            except Exception:  # a file Pillow cannot read has no reference
                continue
            subprocess.run([zubrik, str(path), output], check=True, capture_output=True)
            actual = pathlib.Path(output).read_bytes() if os.path.exists(output) else b""
            compared += 1
            if actual != expected:
                failed += 1
                print(f"differs from Pillow: {path}")
            if os.path.exists(output):
                os.remove(output)
    print(f"{compared - failed} passed, {failed} failed")
    if compared < 10:
        print("too few comparable bitmaps")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
