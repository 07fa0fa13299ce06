"""Writes a 24-bit bottom-up bitmap of WIDTH x HEIGHT whose top-left 16 x 16
pixels all differ; the rest repeats one row, so even 8000 x 8000 is quick.

usage: make_bitmap.py WIDTH HEIGHT OUTPUT
"""
import struct
import sys

width, height, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
stride = (width * 24 + 31) // 32 * 4


def row(y):
    pixels = bytearray(stride)
    for x in range(min(width, 16)):
        pixels[3 * x:3 * x + 3] = bytes(((x * 16 + y) & 255, (y * 16 + x) & 255, (x * 5 + y * 11) & 255))
    return bytes(pixels)


plain = row(200)
with open(path, "wb") as out:
    size = 54 + stride * height
    out.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
    out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0))
    # Stored bottom-up: picture row y lies at stored index height - 1 - y.
    for stored in range(height):
        y = height - 1 - stored
        out.write(row(y) if y < 16 else plain)
