"""The same job with Pillow: the top-left 16 x 16 pixels, centred on black.

usage: pillow_convert.py INPUT OUTPUT
"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as picture:
    crop = picture.crop((0, 0, min(16, picture.width), min(16, picture.height))).convert("RGB")
grid = Image.new("RGB", (16, 16))
grid.paste(crop, ((16 - crop.width) // 2, (16 - crop.height) // 2))
with open(sys.argv[2], "wb") as out:
    out.write(grid.tobytes())
