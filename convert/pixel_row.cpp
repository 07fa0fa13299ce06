#include "convert/pixel_row.h"

#include "convert/indexed_pixels.h"
#include "convert/pixel_write.h"

namespace {

constexpr std::uint8_t BLACK[3] = {0, 0, 0};

bool write_black_pixels(std::int16_t from, std::int16_t to, const OutputStream& output)
{
    for (std::int16_t x = from; x < to; ++x) {
        if (!write_pixel(output, BLACK)) {
            return false;
        }
    }
    return true;
}

// 16 bits: x1rrrrrgggggbbbbb, little-endian. Each 5-bit value is widened to 8
// bits by repeating its top bits below it, so 31 becomes 255.
bool write_rgb555_pixels(const std::uint8_t* source_row, std::int16_t width, const OutputStream& output)
{
    std::uint8_t pixel[3];
    const std::uint8_t* bytes = source_row;
    for (std::int16_t j = 0; j < width; ++j, bytes += 2) {
        const unsigned value = bytes[0] | (bytes[1] << 8u);
        for (int channel = 0; channel < 3; ++channel) {
            const unsigned x = (value >> (10 - 5 * channel)) & 31u;
            pixel[channel] = static_cast<std::uint8_t>((x << 3) | (x >> 2));
        }
        if (!write_pixel(output, pixel)) {
            return false;
        }
    }
    return true;
}

// 24 and 32 bits: blue, green, red (and an ignored fourth byte at 32 bits).
bool write_bgr_pixels(const std::uint8_t* source_row, std::int32_t bit_count, std::int16_t width,
                      const OutputStream& output)
{
    const auto step = static_cast<std::int16_t>(bit_count >> 3);
    std::uint8_t pixel[3];
    std::int16_t offset = 0;
    for (std::int16_t j = 0; j < width; ++j, offset = static_cast<std::int16_t>(offset + step)) {
        pixel[0] = source_row[offset + 2];
        pixel[1] = source_row[offset + 1];
        pixel[2] = source_row[offset];
        if (!write_pixel(output, pixel)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool write_pixel_row(const std::uint8_t* source_row, const std::uint8_t* colour_table, std::uint16_t colour_count,
                     std::int32_t bit_count, std::int16_t width, std::int16_t grid_width, const OutputStream& output)
{
    const auto left = static_cast<std::int16_t>((grid_width - width) >> 1);
    const auto right_start = static_cast<std::int16_t>(left + width);
    if (!write_black_pixels(0, left, output)) {
        return false;
    }
    bool written = false;
    switch (bit_count) {
    case 1:
        written = write_indexed_pixels(source_row, colour_table, colour_count, IndexBits::ONE, width, output);
        break;
    case 4:
        written = write_indexed_pixels(source_row, colour_table, colour_count, IndexBits::FOUR, width, output);
        break;
    case 8:
        written = write_indexed_pixels(source_row, colour_table, colour_count, IndexBits::EIGHT, width, output);
        break;
    case 16:
        written = write_rgb555_pixels(source_row, width, output);
        break;
    case 24:
    case 32:
        written = write_bgr_pixels(source_row, bit_count, width, output);
        break;
    default:
        // No decoding for this depth: its pixels come out black, so the row
        // still has its full width.
        written = write_black_pixels(left, right_start, output);
        break;
    }
    return written && write_black_pixels(right_start, grid_width, output);
}
