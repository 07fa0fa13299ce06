/*
 * Lays out 54 header bytes at fixed little-endian offsets from BmpFields and two byte counts.
 * write_bmp_headers settles the pixel offset through bmp_off_bits, clears the span, then stores
 * the fields with put_u16 and put_u32, so whatever is not stored stays zero.
 */
#include "convert/bmp_writer.h"

#include <algorithm>

#include "convert/bmp_headers.h"

static_assert(BMP_HEADERS_SIZE == FILE_HEADER_SIZE + INFO_HEADER_SIZE);

namespace {

void put_u16(std::span<std::uint8_t, BMP_HEADERS_SIZE> bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::span<std::uint8_t, BMP_HEADERS_SIZE> bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

} // namespace

std::uint32_t bmp_off_bits(const BmpFields& fields, std::size_t palette_size)
{
    // A 40-byte header and a 1024-byte palette give 14 + 40 + 1024 = 1078. A given off_bits wins,
    // even when it is 0.
    return fields.off_bits.value_or(static_cast<std::uint32_t>(FILE_HEADER_SIZE + fields.header_size + palette_size));
}

void write_bmp_headers(const BmpFields& fields, std::size_t palette_size, std::size_t pixels_size,
                       std::span<std::uint8_t, BMP_HEADERS_SIZE> bytes)
{
    const std::uint32_t off_bits = bmp_off_bits(fields, palette_size);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes[0] = fields.signature[0];
    bytes[1] = fields.signature[1];
    put_u32(bytes, 2, static_cast<std::uint32_t>(off_bits + pixels_size));
    put_u32(bytes, 10, off_bits);
    put_u32(bytes, 14, fields.header_size);
    put_u32(bytes, 18, static_cast<std::uint32_t>(fields.width));
    // The cast keeps the two's complement bits: a height of -2 is stored as FE FF FF FF.
    put_u32(bytes, 22, static_cast<std::uint32_t>(fields.height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, fields.bit_count);
    put_u32(bytes, 30, fields.compression);
    put_u32(bytes, 34, static_cast<std::uint32_t>(pixels_size));
    put_u32(bytes, 46, fields.clr_used);
}
