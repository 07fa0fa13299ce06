/*
 * Decodes little-endian header bytes into native values and derives where the colour table starts
 * and how many entries it has. Only read_file_header touches the stream and error_stage; the other
 * functions compute from bytes or fields already in memory.
 */
#include "convert/bmp_headers.h"

#include "convert/stage.h"

namespace {

std::uint16_t read_u16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t read_u32(const std::uint8_t* bytes)
{
    // Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24, would not
    // fit a signed int.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

} // namespace

std::optional<std::uint32_t> read_file_header(const InputStream& input, std::uint8_t bytes[FILE_HEADER_SIZE])
{
    if (input.read(input.context, bytes, FILE_HEADER_SIZE, 1) != 1) {
        return std::nullopt;
    }
    error_stage = STAGE_CHECK_SIGNATURE;
    const std::uint32_t pixel_offset = read_u32(bytes + 10);
    if (bytes[0] != 'B' || bytes[1] != 'M' || pixel_offset == 0) {
        return std::nullopt;
    }
    return pixel_offset;
}

InfoHeader parse_info_header(const std::uint8_t bytes[INFO_HEADER_SIZE])
{
    // Offsets count from the info header, not the file: the bit count at 14 is byte 28 of the
    // file.
    return InfoHeader{
        read_u32(bytes),
        static_cast<std::int32_t>(read_u32(bytes + 4)),
        static_cast<std::int32_t>(read_u32(bytes + 8)),
        read_u16(bytes + 14),
        read_u32(bytes + 16),
        read_u32(bytes + 32),
    };
}

std::uint32_t colour_table_offset(std::uint32_t header_size)
{
    switch (header_size) {
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return FILE_HEADER_SIZE + header_size;
    default:
        return FILE_HEADER_SIZE + INFO_HEADER_SIZE;
    }
}

std::uint16_t colour_count_of(const InfoHeader& info)
{
    if (info.biBitCount > 8) {
        return 0;
    }
    if (info.biClrUsed != 0) {
        return static_cast<std::uint16_t>(info.biClrUsed);
    }
    // A bit count of 4 gives 16 entries.
    return static_cast<std::uint16_t>(1u << info.biBitCount);
}
