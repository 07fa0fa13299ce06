/*
 * Unpacks a row of packed colour indices from left to right, looks each one up in the colour table
 * and passes the colour to write_pixel.
 */
#include "convert/indexed_pixels.h"

#include "convert/pixel_write.h"

bool write_indexed_pixels(const std::uint8_t* source_row, const std::uint8_t* colour_table, std::uint16_t colour_count,
                          IndexBits index_bits, std::int16_t width, const OutputStream& output)
{
    // The leftmost pixel of a byte sits in its most significant bits.
    const int bit_count = static_cast<int>(index_bits);
    const int pixels_per_byte = 8 / bit_count;
    const unsigned index_mask = (1u << bit_count) - 1u;
    std::uint8_t pixel[3];
    for (std::int16_t j = 0; j < width; ++j) {
        const unsigned byte = source_row[j / pixels_per_byte];
        // At 4 bits, pixel 0 is shifted down by 4 and pixel 1 by 0; at 8 bits the shift stays 0.
        const int shift = (pixels_per_byte - 1 - j % pixels_per_byte) * bit_count;
        const std::size_t index = (byte >> shift) & index_mask;
        // Tested before the table is touched, so a colour count of 0 needs no table.
        if (index < colour_count) {
            const std::uint8_t* entry = colour_table + 4 * index;
            pixel[0] = entry[2];
            pixel[1] = entry[1];
            pixel[2] = entry[0];
        } else {
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
        if (!write_pixel(output, pixel)) {
            return false;
        }
    }
    return true;
}
