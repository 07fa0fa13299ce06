/*
 * Builds bitmaps from picture functions and works out the pzk bytes they must give. The row
 * builders sample a picture and put its lines in stored order; the bitmap builders add headers and
 * any colour table through make_bmp. The expected pzk is computed from the picture function
 * itself, not from the bitmap bytes, so it does not depend on how the rows were stored.
 */
#include "tests/test_pictures.h"

#include <algorithm>

#include "convert/bmp_headers.h"

namespace {

std::size_t stride_of(int width, int bit_count)
{
    return static_cast<std::size_t>(bmp_stride(static_cast<std::uint16_t>(bit_count), width));
}

} // namespace

// Unless top_down is set, stored row 0 is the bottom line: at height 4 it takes y = 3. Bytes
// between 3 * width and the stride stay zero.
std::vector<std::uint8_t> rows_24(int width, int height, bool top_down, Picture colour)
{
    const std::size_t stride = stride_of(width, 24);
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
    for (int stored = 0; stored < height; ++stored) {
        const int y = top_down ? stored : height - 1 - stored;
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            std::uint8_t* pixel = rows.data() + stride * static_cast<std::size_t>(stored) + 3 * x;
            pixel[0] = c.blue;
            pixel[1] = c.green;
            pixel[2] = c.red;
        }
    }
    return rows;
}

std::vector<std::uint8_t> bmp_24(int width, int height, bool top_down, Picture colour)
{
    BmpFields fields;
    fields.width = width;
    // A negative height is how a BMP header marks top-down rows.
    fields.height = top_down ? -height : height;
    return make_bmp(fields, {}, rows_24(width, height, top_down, colour));
}

std::vector<std::uint8_t> rows_indexed(int width, int height, int bit_count, int (*index)(int x, int y))
{
    const std::size_t stride = stride_of(width, bit_count);
    const int per_byte = 8 / bit_count;
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel takes the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1
            // by 0. An index must fit in bit_count bits, or the OR spills into its neighbour.
            const int shift = (per_byte - 1 - x % per_byte) * bit_count;
            rows[stride * static_cast<std::size_t>(stored) + static_cast<std::size_t>(x / per_byte)] |=
                static_cast<std::uint8_t>(index(x, y) << shift);
        }
    }
    return rows;
}

std::vector<std::uint8_t> bmp_indexed(int width, int height, int bit_count, std::uint32_t clr_used,
                                      int (*index)(int x, int y))
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    fields.clr_used = clr_used;
    const int colours = clr_used != 0 ? static_cast<int>(clr_used) : 1 << bit_count;
    return make_bmp(fields, palette_of(colours), rows_indexed(width, height, bit_count, index));
}

std::vector<std::uint8_t> expected_pzk(int width, int height, Picture colour)
{
    const int w = std::min(width, 16);
    const int h = std::min(height, 16);
    // A 4 x 4 picture gets left = top = 6, so its first pixel lands at byte 48 * 6 + 3 * 6 = 306.
    // An odd margin leaves the extra column or row at the right or bottom.
    const int left = (16 - w) / 2;
    const int top = (16 - h) / 2;
    std::vector<std::uint8_t> pzk(768);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour(x, y);
            std::uint8_t* out = pzk.data() + 48 * (top + y) + 3 * (left + x);
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
        }
    }
    return pzk;
}

Rgb palette_colour(int n)
{
    return Rgb{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n * 7 + 3)};
}

std::vector<std::uint8_t> palette_of(int count)
{
    std::vector<std::uint8_t> palette;
    for (int n = 0; n < count; ++n) {
        const Rgb c = palette_colour(n);
        palette.insert(palette.end(), {c.blue, c.green, c.red, 0x99});
    }
    return palette;
}

Rgb test_picture(int x, int y)
{
    return Rgb{static_cast<std::uint8_t>(16 * x + y + 1), static_cast<std::uint8_t>(16 * y + x + 2),
               static_cast<std::uint8_t>(x * 5 + y * 11 + 3)};
}

// The base-3 digits of n choose red, green and blue: n = 5 is 0, 1, 2, so levels 0, 16, 31, and
// being odd it gives 0x821F.
std::uint16_t rgb555_pixel(int n)
{
    constexpr unsigned LEVEL[] = {0, 16, 31};
    const unsigned unused = static_cast<unsigned>(n % 2) << 15;
    return static_cast<std::uint16_t>(unused | LEVEL[n / 9 % 3] << 10 | LEVEL[n / 3 % 3] << 5 | LEVEL[n % 3]);
}

Rgb rgb555_colour(int n)
{
    // Must stay in step with LEVEL: 16 widens to 132 by repeating its top bits, 16 << 3 | 16 >> 2.
    constexpr std::uint8_t WIDE[] = {0, 132, 255};
    return Rgb{WIDE[n / 9 % 3], WIDE[n / 3 % 3], WIDE[n % 3]};
}
