#include "convert/bmp_writer.h"

#include <algorithm>

#include "convert/bmp_headers.h"

namespace {

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t default_off_bits(const BmpFields& fields, std::size_t palette_size)
{
    return static_cast<std::uint32_t>(FILE_HEADER_SIZE + fields.header_size + palette_size);
}

} // namespace

std::vector<std::uint8_t> bmp_headers(const BmpFields& fields, std::size_t palette_size, std::size_t pixels_size)
{
    const std::uint32_t off_bits = fields.off_bits.value_or(default_off_bits(fields, palette_size));
    std::vector<std::uint8_t> bytes(FILE_HEADER_SIZE + std::max(fields.header_size, INFO_HEADER_SIZE));
    bytes[0] = fields.signature[0];
    bytes[1] = fields.signature[1];
    put_u32(bytes, 2, static_cast<std::uint32_t>(off_bits + pixels_size));
    put_u32(bytes, 10, off_bits);
    put_u32(bytes, 14, fields.header_size);
    put_u32(bytes, 18, static_cast<std::uint32_t>(fields.width));
    put_u32(bytes, 22, static_cast<std::uint32_t>(fields.height));
    put_u16(bytes, 26, 1);
    put_u16(bytes, 28, fields.bit_count);
    put_u32(bytes, 30, fields.compression);
    put_u32(bytes, 34, static_cast<std::uint32_t>(pixels_size));
    put_u32(bytes, 46, fields.clr_used);
    return bytes;
}

std::vector<std::uint8_t> make_bmp(const BmpFields& fields, std::span<const std::uint8_t> palette,
                                   std::span<const std::uint8_t> pixels)
{
    const std::uint32_t off_bits = fields.off_bits.value_or(default_off_bits(fields, palette.size()));
    std::vector<std::uint8_t> bytes = bmp_headers(fields, palette.size(), pixels.size());
    const std::size_t palette_at = FILE_HEADER_SIZE + fields.header_size;
    bytes.resize(std::max<std::size_t>(palette_at + palette.size(), off_bits + pixels.size()));
    std::copy(palette.begin(), palette.end(), bytes.begin() + static_cast<std::ptrdiff_t>(palette_at));
    std::copy(pixels.begin(), pixels.end(), bytes.begin() + off_bits);
    return bytes;
}

std::vector<std::uint8_t> with_off_bits(std::vector<std::uint8_t> bitmap, std::uint32_t off_bits)
{
    put_u32(bitmap, 10, off_bits);
    return bitmap;
}
