#include "pzkview/enlarged_bitmap.h"

#include "convert/bmp_headers.h"
#include "convert/bmp_writer.h"

std::vector<std::uint8_t> enlarged_bitmap(std::span<const std::uint8_t, PZK_FILE_BYTES> grid, int scale)
{
    BmpFields fields;
    fields.width = GRID_SIZE * scale;
    fields.height = fields.width; // above 0: bottom-up
    const auto side = static_cast<std::size_t>(fields.width);
    const auto block = static_cast<std::size_t>(scale);
    const std::size_t pixel_bytes = fields.bit_count / 8;
    const auto stride = static_cast<std::size_t>(bmp_stride(fields.bit_count, fields.width));

    std::vector<std::uint8_t> rows(stride * side);
    for (std::size_t stored = 0; stored < side; ++stored) {
        const std::uint8_t* grid_row = grid.data() + (side - 1 - stored) / block * PZK_ROW_BYTES;
        std::uint8_t* row = rows.data() + stored * stride;
        for (std::size_t x = 0; x < side; ++x) {
            const std::uint8_t* rgb = grid_row + x / block * PIXEL_BYTES;
            // A bitmap stores blue, green, red.
            row[x * pixel_bytes] = rgb[2];
            row[x * pixel_bytes + 1] = rgb[1];
            row[x * pixel_bytes + 2] = rgb[0];
        }
    }
    return make_bmp(fields, {}, rows);
}
