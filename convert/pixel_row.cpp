/*
 * Builds one grid row as three consecutive runs of pixels: a black left margin, the decoded bitmap
 * pixels and a black right margin. The bit count selects lookup through the colour table or
 * decoding through the channel masks, and both end in write_pixel. A failed write in one run keeps
 * the later ones from starting.
 */
#include "convert/pixel_row.h"

#include "convert/indexed_pixels.h"
#include "convert/pixel_write.h"

namespace {

constexpr std::uint8_t BLACK[3] = {0, 0, 0};

// Covers from up to but not including to, so an empty margin writes nothing and succeeds.
bool write_black_pixels(std::int16_t from, std::int16_t to, const OutputStream& output)
{
    for (std::int16_t x = from; x < to; ++x) {
        if (!write_pixel(output, BLACK)) {
            return false;
        }
    }
    return true;
}

// 16, 24 and 32 bits: each pixel one little-endian word of 2, 3 or 4 bytes,
// its colours where the format's masks say.
bool write_direct_pixels(const std::uint8_t* source_row, const PixelFormat& format, std::int16_t width,
                         const OutputStream& output)
{
    const auto step = static_cast<std::int16_t>(format.bit_count >> 3);
    std::uint8_t pixel[3];
    const std::uint8_t* bytes = source_row;
    for (std::int16_t j = 0; j < width; ++j, bytes += step) {
        std::uint32_t value = 0;
        for (std::int16_t b = 0; b < step; ++b) {
            // Widened before the shift: a plain byte would be promoted to int, where a shift by 24
            // can reach the sign bit.
            value |= static_cast<std::uint32_t>(bytes[b]) << (8 * b);
        }
        for (std::size_t channel = 0; channel < 3; ++channel) {
            // The masks are in red, green, blue order, which is also the order of the output
            // bytes.
            pixel[channel] = channel_of(value, format.masks[channel]);
        }
        if (!write_pixel(output, pixel)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool write_pixel_row(const std::uint8_t* source_row, const std::uint8_t* colour_table, std::uint16_t colour_count,
                     const PixelFormat& format, std::int16_t width, std::int16_t grid_width, const OutputStream& output)
{
    // A width of 5 in a grid of 16 gives left 5 and right_start 10, so 5 black pixels go left and
    // 6 right.
    const auto left = static_cast<std::int16_t>((grid_width - width) >> 1);
    const auto right_start = static_cast<std::int16_t>(left + width);
    if (!write_black_pixels(0, left, output)) {
        return false;
    }
    bool written = false;
    switch (format.bit_count) {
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
    case 24:
    case 32:
        written = write_direct_pixels(source_row, format, width, output);
        break;
    default:
        // No decoding for this depth: its pixels come out black, so the row
        // still has its full width.
        written = write_black_pixels(left, right_start, output);
        break;
    }
    return written && write_black_pixels(right_start, grid_width, output);
}
