#pragma once

#include <cstdint>
#include <optional>

#include "convert/streams.h"

// A Windows bitmap starts with a 14-byte file header ("BM", file size, two
// reserved words, offset of the pixel array) and an info header whose first
// 40 bytes hold the fields read here, whatever its size. All fields are
// little-endian. A colour table of 4-byte entries (blue, green, red, reserved)
// follows the info header.

inline constexpr std::uint32_t FILE_HEADER_SIZE = 14;
inline constexpr std::uint32_t INFO_HEADER_SIZE = 40;
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

// The fields of the info header that the conversion uses.
struct InfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biClrUsed;
};

// Bytes per stored row: its bits rounded up to whole 32-bit words. A width of
// 0 gives 0 and a negative width 0 or below.
constexpr std::int64_t bmp_stride(std::uint16_t bit_count, std::int32_t width)
{
    return ((std::int64_t{bit_count} * width + 31) >> 3) & ~std::int64_t{3};
}

// Reads the file header from the start of the stream into `bytes` and gives
// bfOffBits, the offset of the pixel array. None when fewer than 14 bytes
// arrive (error_stage untouched); otherwise error_stage moves on to
// STAGE_CHECK_SIGNATURE, and a signature other than "BM" or an offset of 0
// gives none there.
std::optional<std::uint32_t> read_file_header(const InputStream& input, std::uint8_t bytes[FILE_HEADER_SIZE]);

InfoHeader parse_info_header(const std::uint8_t bytes[INFO_HEADER_SIZE]);

// File offset of the colour table: right behind the info header for the
// sizes that writers put before a table (52 and 56, the extended info
// headers; 64, OS/2 2.x; 108, version 4; 124, version 5), and 54, right
// behind the 40-byte header, for every other size.
std::uint32_t colour_table_offset(std::uint32_t header_size);

// Entries in the colour table: biClrUsed, or 2 to the bit count when that is
// 0, for 8 bits or fewer (kept to 16 bits, so 65536 gives 0); none above 8.
std::uint16_t colour_count_of(const InfoHeader& info);
