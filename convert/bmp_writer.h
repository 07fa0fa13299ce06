#pragma once

// Writes Windows bitmaps field by field: the 14-byte file header, an info
// header of header_size bytes whose first 40 hold the usual fields, the colour
// table, the stored rows. Each field is what the caller gives, however odd, so
// the same writer makes pictures for people and broken files for tests.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct BmpFields {
    std::int32_t width = 1;
    std::int32_t height = 1; // below 0: rows stored top-down
    std::uint16_t bit_count = 24;
    std::uint32_t compression = 0;
    std::uint32_t clr_used = 0;
    std::uint32_t header_size = 40;        // 40 or more
    std::optional<std::uint32_t> off_bits; // default: right behind the headers and the palette
    std::uint8_t signature[2] = {'B', 'M'};
};

// The file header and the info header of a bitmap whose colour table and
// stored rows take palette_size and pixels_size bytes; bfSize and
// biSizeImage count them, biPlanes is 1, the resolutions are 0.
std::vector<std::uint8_t> bmp_headers(const BmpFields& fields, std::size_t palette_size, std::size_t pixels_size);

// A whole bitmap: the headers, the palette bytes at offset 14 + header_size,
// the stored rows in file order at off_bits.
std::vector<std::uint8_t> make_bmp(const BmpFields& fields, std::span<const std::uint8_t> palette,
                                   std::span<const std::uint8_t> pixels);

// The bitmap with its bfOffBits changed to `off_bits`, and nothing else: its
// rows then lie elsewhere, inside the headers or beyond the end.
std::vector<std::uint8_t> with_off_bits(std::vector<std::uint8_t> bitmap, std::uint32_t off_bits);
