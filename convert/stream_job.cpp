#include "convert/stream_job.h"

#include <memory>
#include <new>
#include <optional>

#include "convert/bmp_headers.h"
#include "convert/pixel_row.h"
#include "convert/pzk.h"
#include "convert/stage.h"

namespace {

constexpr std::int64_t WORK_BUFFER_SIZE = 64;
constexpr std::uint8_t BLANK_ROW[PZK_ROW_BYTES] = {};

// Where the converted rows lie in the file and how they sit in the grid. All
// of it in 64-bit arithmetic, so no header value can overflow it.
struct RowGeometry {
    std::int64_t pixel_offset;
    std::int64_t stride;      // bytes per stored row; 0 or below has no rows
    std::int64_t stored_rows; // |biHeight|
    bool bottom_up;           // the last stored row is the top of the picture
    std::int16_t width;       // converted width W
    std::int16_t height;      // converted height H
    std::int16_t top_margin;
    std::int64_t bytes_needed; // leading bytes of a row that W pixels occupy
};

RowGeometry row_geometry(const InfoHeader& info, std::uint32_t pixel_offset)
{
    RowGeometry geometry{};
    geometry.pixel_offset = pixel_offset;
    geometry.stride = bmp_stride(info.biBitCount, info.biWidth);
    geometry.bottom_up = info.biHeight >= 0;
    geometry.stored_rows = geometry.bottom_up ? std::int64_t{info.biHeight} : -std::int64_t{info.biHeight};
    // A width of 0 or below has a stride of 0 or below, so no row is read.
    geometry.width = static_cast<std::int16_t>(info.biWidth < 0           ? 0
                                               : info.biWidth < GRID_SIZE ? info.biWidth
                                                                          : GRID_SIZE);
    geometry.height = static_cast<std::int16_t>(geometry.stored_rows < GRID_SIZE ? geometry.stored_rows : GRID_SIZE);
    geometry.top_margin = static_cast<std::int16_t>((GRID_SIZE - geometry.height) >> 1);
    const std::int64_t bits = std::int64_t{geometry.width} * info.biBitCount;
    geometry.bytes_needed = (bits + 7) / 8;
    if (geometry.bytes_needed > WORK_BUFFER_SIZE) {
        geometry.bytes_needed = WORK_BUFFER_SIZE;
    }
    if (geometry.bytes_needed > geometry.stride) {
        geometry.bytes_needed = geometry.stride;
    }
    return geometry;
}

// File offset of the stored row holding picture row `row` (0 is the top), when
// that whole stored row lies inside the input.
std::optional<std::int64_t> stored_row_offset(const RowGeometry& geometry, std::int64_t row, std::int64_t input_size)
{
    if (geometry.stride <= 0 || geometry.pixel_offset > input_size) {
        return std::nullopt;
    }
    const std::int64_t index = geometry.bottom_up ? geometry.stored_rows - 1 - row : row;
    // Rows 0 to index must fit between the pixel array and the end of the input.
    const std::int64_t room = input_size - geometry.pixel_offset;
    if (room / geometry.stride <= index) {
        return std::nullopt;
    }
    return geometry.pixel_offset + index * geometry.stride;
}

bool write_blank_rows(std::int16_t count, const OutputStream& output)
{
    for (std::int16_t row = 0; row < count; ++row) {
        if (output.write(output.context, BLANK_ROW, 1, PZK_ROW_BYTES) != PZK_ROW_BYTES) {
            return false;
        }
    }
    return true;
}

bool transfer_rows(const InputStream& input, const RowGeometry& geometry, const std::uint8_t* colour_table,
                   std::uint16_t colour_count, std::int32_t bit_count, std::uint8_t* work_buffer,
                   const OutputStream& output)
{
    if (!write_blank_rows(geometry.top_margin, output)) {
        return false;
    }
    for (std::int16_t row = 0; row < geometry.height; ++row) {
        const std::optional<std::int64_t> offset = stored_row_offset(geometry, row, input.size);
        if (!offset || !input.seek(input.context, *offset) ||
            input.read(input.context, work_buffer, static_cast<std::size_t>(geometry.bytes_needed), 1) != 1) {
            return false;
        }
        if (!write_pixel_row(work_buffer, colour_table, colour_count, bit_count, geometry.width, GRID_SIZE, output)) {
            return false;
        }
    }
    const auto bottom_margin = static_cast<std::int16_t>(GRID_SIZE - geometry.top_margin - geometry.height);
    return write_blank_rows(bottom_margin, output) && output.flush(output.context);
}

} // namespace

bool convert_bmp_stream(const InputStream& input, const OutputTarget& output_target)
{
    error_stage = STAGE_READ_FILE_HEADER;
    std::uint8_t file_header[FILE_HEADER_SIZE];
    const std::optional<std::uint32_t> pixel_offset = read_file_header(input, file_header);
    if (!pixel_offset) {
        return false;
    }

    error_stage = STAGE_CREATE_OUTPUT;
    OutputStream output{};
    if (!output_target.create(output_target.context, &output)) {
        return false;
    }

    error_stage = STAGE_READ_INFO_HEADER;
    std::uint8_t info_bytes[INFO_HEADER_SIZE];
    if (input.read(input.context, info_bytes, sizeof info_bytes, 1) != 1) {
        return false;
    }
    const InfoHeader info = parse_info_header(info_bytes);

    error_stage = STAGE_CHECK_COMPRESSION;
    if (info.biCompression != BI_RGB && info.biCompression != BI_BITFIELDS) {
        return false;
    }

    error_stage = STAGE_READ_PALETTE;
    const std::uint16_t colour_count = colour_count_of(info);
    std::unique_ptr<std::uint8_t[]> colour_table;
    if (colour_count != 0) {
        colour_table.reset(new (std::nothrow) std::uint8_t[std::size_t{4} * colour_count]());
        if (!colour_table || !input.seek(input.context, colour_table_offset(info.biSize)) ||
            input.read(input.context, colour_table.get(), 4, colour_count) != colour_count) {
            return false;
        }
    }

    error_stage = STAGE_ALLOC_BUFFER;
    std::unique_ptr<std::uint8_t[]> work_buffer(new (std::nothrow) std::uint8_t[WORK_BUFFER_SIZE]());
    if (!work_buffer) {
        return false;
    }

    error_stage = STAGE_WRITE_OUTPUT;
    return transfer_rows(input, row_geometry(info, *pixel_offset), colour_table.get(), colour_count, info.biBitCount,
                         work_buffer.get(), output);
}
