#include "convert/stream_job.h"

#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "convert/bmp_headers.h"
#include "convert/forward_reader.h"
#include "convert/pixel_format.h"
#include "convert/pixel_row.h"
#include "convert/pzk.h"
#include "convert/stage.h"
#include "platform/heap_memory.h"

namespace {

// Leading bytes kept of each converted row: 16 pixels of up to 32 bits.
constexpr std::size_t ROW_BYTES_KEPT = 64;
constexpr std::uint8_t BLANK_ROW[PZK_ROW_BYTES] = {};

// The leading bytes of the converted rows, and room for the bytes read
// through on an input that cannot seek.
struct WorkBuffer {
    std::uint8_t rows[GRID_SIZE][ROW_BYTES_KEPT];
    std::uint8_t scratch[64 * 1024];
};

// How the converted rows sit in the grid.
struct GridPlace {
    std::int16_t width;  // converted width W
    std::int16_t height; // converted height H
    std::int16_t top_margin;
};

// |biHeight|, in 64 bits, where the most negative height has its positive.
std::int64_t stored_row_count(const InfoHeader& info)
{
    return info.biHeight < 0 ? -std::int64_t{info.biHeight} : std::int64_t{info.biHeight};
}

GridPlace grid_place(const InfoHeader& info)
{
    const std::int64_t stored_rows = stored_row_count(info);
    GridPlace place{};
    place.width = static_cast<std::int16_t>(info.biWidth < 0 ? 0 : info.biWidth < GRID_SIZE ? info.biWidth : GRID_SIZE);
    place.height = static_cast<std::int16_t>(stored_rows < GRID_SIZE ? stored_rows : GRID_SIZE);
    place.top_margin = static_cast<std::int16_t>((GRID_SIZE - place.height) >> 1);
    return place;
}

// Where the H converted rows lie in the input, in the order they are stored:
// the first at `first`, each next one a stride on, the stride of the last
// one ending at `end`, which the input must reach.
struct StoredRows {
    std::int64_t first;
    std::int64_t stride;
    std::int64_t end;
    bool bottom_up;           // stored last to first: the first stored is the bottom one
    std::size_t bytes_needed; // leading bytes of a row that W pixels occupy
};

// None when no input can hold the rows: they have no stride (no width, or
// bit count 0), or they would end beyond the largest offset. All of it in
// 64-bit arithmetic, checked before it could overflow.
std::optional<StoredRows> stored_rows_of(const InfoHeader& info, std::uint32_t pixel_offset, const GridPlace& place)
{
    const std::int64_t stride = bmp_stride(info.biBitCount, info.biWidth);
    if (stride <= 0) {
        return std::nullopt;
    }
    const bool bottom_up = info.biHeight >= 0;
    // Bottom-up, the top H rows of the picture are the last H stored.
    const std::int64_t first_index = bottom_up ? stored_row_count(info) - place.height : 0;
    const std::int64_t rows_to_end = first_index + place.height;
    if (rows_to_end > (std::numeric_limits<std::int64_t>::max() - pixel_offset) / stride) {
        return std::nullopt;
    }
    const std::int64_t bytes = (std::int64_t{place.width} * info.biBitCount + 7) / 8;
    return StoredRows{
        pixel_offset + first_index * stride,
        stride,
        pixel_offset + rows_to_end * stride,
        bottom_up,
        static_cast<std::size_t>(bytes < std::int64_t{ROW_BYTES_KEPT} ? bytes : ROW_BYTES_KEPT),
    };
}

// Reads the leading bytes of the converted rows in the order they are stored,
// each into the slot of its grid row counted from the top, and makes sure the
// last one's stride lies wholly in the input.
bool read_rows(ForwardReader& reader, const StoredRows& rows, std::int16_t height, WorkBuffer& buffer)
{
    for (std::int16_t stored = 0; stored < height; ++stored) {
        const std::int16_t row = rows.bottom_up ? static_cast<std::int16_t>(height - 1 - stored) : stored;
        if (!read_at(reader, rows.first + stored * rows.stride, buffer.rows[row], rows.bytes_needed)) {
            return false;
        }
    }
    return reach(reader, rows.end);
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

bool write_grid(const GridPlace& place, const WorkBuffer& buffer, const std::uint8_t* colour_table,
                std::uint16_t colour_count, const PixelFormat& format, const OutputStream& output)
{
    if (!write_blank_rows(place.top_margin, output)) {
        return false;
    }
    for (std::int16_t row = 0; row < place.height; ++row) {
        if (!write_pixel_row(buffer.rows[row], colour_table, colour_count, format, place.width, GRID_SIZE, output)) {
            return false;
        }
    }
    const auto bottom_margin = static_cast<std::int16_t>(GRID_SIZE - place.top_margin - place.height);
    return write_blank_rows(bottom_margin, output) && output.flush(output.context);
}

} // namespace

bool convert_bmp_stream(const InputStream& input, const OutputTarget& output_target)
{
    // Everything read before the rows stays at hand, as rows may start inside
    // the headers or the colour table: the headers and any colour masks here,
    // and with a colour table, the headers and all up to its end in
    // `headers_and_table`.
    std::uint8_t headers[MASKS_OFFSET + MASKS_SIZE];

    error_stage = STAGE_READ_FILE_HEADER;
    const std::optional<std::uint32_t> pixel_offset = read_file_header(input, headers);
    if (!pixel_offset) {
        return false;
    }

    error_stage = STAGE_CREATE_OUTPUT;
    OutputStream output{};
    if (!output_target.create(output_target.context, &output)) {
        return false;
    }

    error_stage = STAGE_READ_INFO_HEADER;
    if (input.read(input.context, headers + FILE_HEADER_SIZE, INFO_HEADER_SIZE, 1) != 1) {
        return false;
    }
    const InfoHeader info = parse_info_header(headers + FILE_HEADER_SIZE);

    error_stage = STAGE_CHECK_COMPRESSION;
    if (info.biCompression != BI_RGB && info.biCompression != BI_BITFIELDS) {
        return false;
    }

    error_stage = STAGE_READ_PALETTE;
    std::span<const std::uint8_t> before_rows(headers, FILE_HEADER_SIZE + INFO_HEADER_SIZE);
    std::optional<std::array<std::uint8_t, MASKS_SIZE>> masks;
    if (declares_masks(info, *pixel_offset)) {
        // A file that ends inside the masks keeps what arrived, so that a
        // pipe's later bytes stay where they lie, and the fixed layout.
        const std::size_t arrived = input.read(input.context, headers + MASKS_OFFSET, 1, MASKS_SIZE);
        before_rows = {headers, MASKS_OFFSET + arrived};
        if (arrived == MASKS_SIZE) {
            masks.emplace();
            std::memcpy(masks->data(), headers + MASKS_OFFSET, MASKS_SIZE);
        }
    }
    const PixelFormat format = pixel_format_of(info, masks);
    const std::uint16_t colour_count = colour_count_of(info);
    HeapBytes headers_and_table;
    const std::uint8_t* colour_table = nullptr;
    if (colour_count != 0) {
        const std::uint32_t table_offset = colour_table_offset(info.biSize);
        const std::size_t table_end = table_offset + 4 * std::size_t{colour_count};
        headers_and_table = allocate_bytes(table_end);
        if (!headers_and_table) {
            return false;
        }
        std::memcpy(headers_and_table.get(), before_rows.data(), before_rows.size());
        // The rest of a longer info header, then the table.
        if (input.read(input.context, headers_and_table.get() + before_rows.size(), table_end - before_rows.size(),
                       1) != 1) {
            return false;
        }
        before_rows = {headers_and_table.get(), table_end};
        colour_table = headers_and_table.get() + table_offset;
    }

    error_stage = STAGE_ALLOC_BUFFER;
    const HeapPointer<WorkBuffer> buffer = allocate<WorkBuffer>();
    if (!buffer) {
        return false;
    }

    error_stage = STAGE_WRITE_OUTPUT;
    const GridPlace place = grid_place(info);
    if (place.height > 0) {
        const std::optional<StoredRows> rows = stored_rows_of(info, *pixel_offset, place);
        ForwardReader reader = forward_reader(input, before_rows, buffer->scratch);
        if (!rows || !read_rows(reader, *rows, place.height, *buffer)) {
            return false;
        }
    }
    return write_grid(place, *buffer, colour_table, colour_count, format, output);
}
