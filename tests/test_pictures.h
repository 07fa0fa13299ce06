#pragma once

// Pictures for the tests, made into bitmaps with the bitmap writer, and the
// pzk files they must give.

#include <cstdint>
#include <vector>

#include "tests/bmp_builder.h"

struct Rgb {
    std::uint8_t red, green, blue;
};

// A picture whose pixel (x, y), y = 0 at the top, is colour(x, y).
using Picture = Rgb (*)(int x, int y);

// Stored 24-bit rows of a width x height picture, bottom-up or top-down.
std::vector<std::uint8_t> rows_24(int width, int height, bool top_down, Picture colour);

// A whole 24-bit bitmap of the picture.
std::vector<std::uint8_t> bmp_24(int width, int height, bool top_down, Picture colour);

// Stored rows of 1-, 4- or 8-bit indices, bottom-up.
std::vector<std::uint8_t> rows_indexed(int width, int height, int bit_count, int (*index)(int x, int y));

// A whole bottom-up bitmap of colour indices, with biClrUsed set to clr_used
// and a colour table of palette_colour entries: clr_used of them, or all that
// the bit count can index when it is 0.
std::vector<std::uint8_t> bmp_indexed(int width, int height, int bit_count, std::uint32_t clr_used,
                                      int (*index)(int x, int y));

// The pzk file a picture must give: its top-left 16 x 16 pixels centred on black.
std::vector<std::uint8_t> expected_pzk(int width, int height, Picture colour);

// A colour table of `count` entries where entry n is palette_colour(n).
std::vector<std::uint8_t> palette_of(int count);
Rgb palette_colour(int n);

// A picture in which every pixel differs from its neighbours.
Rgb test_picture(int x, int y);

// 16-bit pixels: mix n (0 to 26) of the 5-bit levels 0, 16 and 31 for red,
// green and blue, with the unused top bit set for odd n, and the colour that
// stands for (levels 0, 132 and 255).
std::uint16_t rgb555_pixel(int n);
Rgb rgb555_colour(int n);
