/*
 * Assembles test bitmaps from header fields, a palette and stored rows, with the header bytes left
 * to write_bmp_headers. The sizes allow for unusual layouts, such as rows that start inside the
 * headers or far behind the palette. Gaps stay zero.
 */
#include "tests/bmp_builder.h"

#include <algorithm>

#include "convert/bmp_headers.h"

std::vector<std::uint8_t> bmp_headers(const BmpFields& fields, std::size_t palette_size, std::size_t pixels_size)
{
    // The header writer needs its full fixed span even when header_size is smaller; a longer
    // header keeps zeros in its tail.
    std::vector<std::uint8_t> bytes(FILE_HEADER_SIZE + std::max(fields.header_size, INFO_HEADER_SIZE));
    write_bmp_headers(fields, palette_size, pixels_size,
                      std::span<std::uint8_t, BMP_HEADERS_SIZE>(bytes.data(), BMP_HEADERS_SIZE));
    return bytes;
}

std::vector<std::uint8_t> make_bmp(const BmpFields& fields, std::span<const std::uint8_t> palette,
                                   std::span<const std::uint8_t> pixels)
{
    const std::uint32_t off_bits = bmp_off_bits(fields, palette.size());
    std::vector<std::uint8_t> bytes = bmp_headers(fields, palette.size(), pixels.size());
    const std::size_t palette_at = FILE_HEADER_SIZE + fields.header_size;
    bytes.resize(std::max<std::size_t>(palette_at + palette.size(), off_bits + pixels.size()));
    std::copy(palette.begin(), palette.end(), bytes.begin() + static_cast<std::ptrdiff_t>(palette_at));
    // Copied last, so where the rows overlap the headers or the palette, the rows win.
    std::copy(pixels.begin(), pixels.end(), bytes.begin() + off_bits);
    return bytes;
}

std::vector<std::uint8_t> with_off_bits(std::vector<std::uint8_t> bitmap, std::uint32_t off_bits)
{
    for (std::size_t i = 0; i < 4; ++i) {
        // Little-endian at bytes 10 to 13: 1078 is stored as 54, 4, 0, 0. The bitmap must hold at
        // least 14 bytes.
        bitmap[10 + i] = static_cast<std::uint8_t>(off_bits >> (8 * i));
    }
    return bitmap;
}
