/*
 * Makes bitmaps for tests and the pzk bytes expected from them, with its own header and stride
 * arithmetic. A picture is a function from x and y to a colour, with y counted from the top; the
 * same function can feed both the bitmap and the expected result. The row builders turn it into
 * stored order, and make_bmp puts headers and palette in front.
 */
#include "tests/bmp_writer.h"

#include <algorithm>

namespace {

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::size_t stride_of(int width, int bit_count)
{
    // Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes for 15 of colour.
    return static_cast<std::size_t>((width * bit_count + 31) / 32 * 4);
}

} // namespace

std::vector<std::uint8_t> make_bmp(const BmpFields& fields, std::span<const std::uint8_t> palette,
                                   std::span<const std::uint8_t> pixels)
{
    const std::size_t palette_end = 14 + fields.header_size + palette.size();
    // A caller can set off_bits to place the rows elsewhere; otherwise they follow the palette
    // directly.
    const std::uint32_t off_bits = fields.off_bits.value_or(static_cast<std::uint32_t>(palette_end));
    // Sized for whichever ends last, palette or rows, and zero-filled, so header fields not
    // written below read as 0.
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(palette_end, off_bits + pixels.size()));
    bytes[0] = fields.signature[0];
    bytes[1] = fields.signature[1];
    put_u32(bytes, 2, static_cast<std::uint32_t>(off_bits + pixels.size()));
    put_u32(bytes, 10, off_bits);
    put_u32(bytes, 14, fields.header_size);
    put_u32(bytes, 18, static_cast<std::uint32_t>(fields.width));
    // A negative height, which marks top-down rows, keeps its two's complement bits: -2 is stored
    // as 0xFFFFFFFE.
    put_u32(bytes, 22, static_cast<std::uint32_t>(fields.height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, fields.bit_count);
    put_u32(bytes, 30, fields.compression);
    put_u32(bytes, 46, fields.clr_used);
    std::copy(palette.begin(), palette.end(), bytes.begin() + 14 + fields.header_size);
    std::copy(pixels.begin(), pixels.end(), bytes.begin() + off_bits);
    return bytes;
}

std::vector<std::uint8_t> rows_24(int width, int height, bool top_down, Picture colour)
{
    const std::size_t stride = stride_of(width, 24);
    std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(height));
    for (int stored = 0; stored < height; ++stored) {
        // Bottom-up storage begins with the last picture row: at height 3, stored row 0 holds y =
        // 2.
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
            // The leftmost pixel takes the highest bits: at 4 bits a pixel, x = 0 shifts by 4 and
            // x = 1 by 0. The OR relies on the rows starting as zeros and on an index that fits in
            // bit_count bits, or it would spill into its neighbour.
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
    // A clr_used of 0 stands for the full palette, 256 colours at 8 bits.
    const int colours = clr_used != 0 ? static_cast<int>(clr_used) : 1 << bit_count;
    return make_bmp(fields, palette_of(colours), rows_indexed(width, height, bit_count, index));
}

std::vector<std::uint8_t> expected_pzk(int width, int height, Picture colour)
{
    const int w = std::min(width, 16);
    const int h = std::min(height, 16);
    // A smaller picture is centred on black, with the odd column or row left over on the right or
    // bottom: width 5 gives left = 5 and 6 empty columns after it. A larger one has left and top 0
    // and keeps its top left 16 x 16 corner; nothing is scaled.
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
    // The casts wrap modulo 256: for n = 40 blue is 283 - 256 = 27.
    return Rgb{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), static_cast<std::uint8_t>(n * 7 + 3)};
}

std::vector<std::uint8_t> palette_of(int count)
{
    std::vector<std::uint8_t> palette;
    for (int n = 0; n < count; ++n) {
        const Rgb c = palette_colour(n);
        // Palette entries take four bytes, blue first. The fourth is not zero, so code that
        // mistakes it for a colour gives a visibly different result.
        palette.insert(palette.end(), {c.blue, c.green, c.red, 0x99});
    }
    return palette;
}

Rgb test_picture(int x, int y)
{
    // Within 16 x 16 the red value differs for every pixel, running from 1 up to 255 and then 0 at
    // (15, 15), so a misplaced pixel shows up in a comparison.
    return Rgb{static_cast<std::uint8_t>(16 * x + y + 1), static_cast<std::uint8_t>(16 * y + x + 2),
               static_cast<std::uint8_t>(x * 5 + y * 11 + 3)};
}
