/*
 * Builds the table of cases from generated bytes, mostly by cutting a bitmap short or setting one
 * header field, and pairs each with its expected stage. The expected grid comes from the same
 * picture and size as the converting case, so they must change together.
 */
#include "tests/end_to_end_bitmaps.h"

#include "tests/test_pictures.h"

namespace {

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

} // namespace

std::vector<BitmapCase> end_to_end_bitmaps()
{
    const std::vector<std::uint8_t> good = bmp_24(16, 16, false, test_picture);
    BmpFields indexed;
    indexed.bit_count = 8;
    BmpFields run_length;
    run_length.compression = 1;
    // Top-down, so that all but the last converted row lie inside the file.
    const std::vector<std::uint8_t> top_down = bmp_24(16, 16, true, test_picture);
    // 13 is one byte short of the 14-byte file header, 40 falls inside the info header ending at
    // 54, and 1000 is less than the palette's 256 * 4 = 1024 bytes.
    return {
        {"converts", good, 0},
        {"shorter than a file header", cut(good, 13), 2},
        {"not a bitmap", std::vector<std::uint8_t>(100, 'x'), 3},
        {"info header cut short", cut(good, 40), 5},
        {"run-length encoded", make_bmp(run_length, {}, std::vector<std::uint8_t>(4, 0)), 6},
        {"colour table cut short", cut(make_bmp(indexed, palette_of(256), std::vector<std::uint8_t>(4, 0)), 54 + 1000),
         7},
        {"last row cut short", cut(top_down, top_down.size() - 1), 9},
    };
}

std::vector<std::uint8_t> converted_grid()
{
    return expected_pzk(16, 16, test_picture);
}
