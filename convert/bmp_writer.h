#pragma once

// Writes the headers of Windows bitmaps field by field: the 14-byte file
// header and the usual 40 bytes of an info header of header_size bytes. Each
// field is what the caller gives, however odd, so the same writer heads
// pictures for people and broken files for tests.

#include <cstdint>
#include <optional>
#include <span>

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

// The 14-byte file header and the usual 40 bytes of the info header. (This
// header leaves out convert/bmp_headers.h, whose BI_ names windows.h takes.)
inline constexpr std::size_t BMP_HEADERS_SIZE = 14 + 40;

// The file header and the first 40 bytes of the info header of a bitmap whose
// colour table and stored rows take palette_size and pixels_size bytes, into
// `bytes`; bfSize and biSizeImage count them, biPlanes is 1, the resolutions
// are 0. The rest of a longer info header is the caller's.
void write_bmp_headers(const BmpFields& fields, std::size_t palette_size, std::size_t pixels_size,
                       std::span<std::uint8_t, BMP_HEADERS_SIZE> bytes);

// bfOffBits when the fields leave it to the writer: right behind the headers
// and a colour table of palette_size bytes.
std::uint32_t bmp_off_bits(const BmpFields& fields, std::size_t palette_size);
