/*
 * Builds a complete bitmap file in one heap block, headers first and pixel rows behind them. Each
 * bitmap pixel finds its source by dividing its coordinates by the scale, so the scale must
 * already be in range and above all not 0. Running out of memory is the one failure reported here.
 */
#include "pzkview/enlarged_bitmap.h"

#include <cerrno>
#include <cstring>

#include "convert/bmp_headers.h"
#include "convert/bmp_writer.h"
#include "pzkview/console.h"

// Every byte of malloc's memory is written: rows of whole pzk pixels fill
// whole 32-bit words, with no padding to leave.
static_assert(GRID_SIZE * PIXEL_BYTES % 4 == 0);

std::optional<EnlargedBitmap> enlarged_bitmap(std::span<const std::uint8_t, PZK_FILE_BYTES> grid, int scale)
{
    BmpFields fields;
    fields.width = GRID_SIZE * scale;
    fields.height = fields.width; // above 0: bottom-up
    const auto side = static_cast<std::size_t>(fields.width);
    const auto block = static_cast<std::size_t>(scale);
    const std::size_t pixel_bytes = fields.bit_count / 8;
    const auto stride = static_cast<std::size_t>(bmp_stride(fields.bit_count, fields.width));
    const std::size_t pixels_size = stride * side;

    EnlargedBitmap bitmap{allocate_bytes(BMP_HEADERS_SIZE + pixels_size), BMP_HEADERS_SIZE + pixels_size};
    if (!bitmap.bytes) {
        write_standard_error({"pzkview: cannot make the bitmap: ", std::strerror(ENOMEM), "\n"});
        return std::nullopt;
    }
    write_bmp_headers(fields, 0, pixels_size,
                      std::span<std::uint8_t, BMP_HEADERS_SIZE>(bitmap.bytes.get(), BMP_HEADERS_SIZE));
    std::uint8_t* const rows = bitmap.bytes.get() + BMP_HEADERS_SIZE;
    for (std::size_t stored = 0; stored < side; ++stored) {
        // Stored row 0 is the bottom of the picture, and the division must come before the
        // multiplication to land on a row's start. At scale 2 the side is 32: stored row 0 gives
        // 31 / 2 = 15, the last grid row, and stored row 31 gives 0.
        const std::uint8_t* grid_row = grid.data() + (side - 1 - stored) / block * PZK_ROW_BYTES;
        std::uint8_t* row = rows + stored * stride;
        for (std::size_t x = 0; x < side; ++x) {
            const std::uint8_t* rgb = grid_row + x / block * PIXEL_BYTES;
            // A bitmap stores blue, green, red.
            row[x * pixel_bytes] = rgb[2];
            row[x * pixel_bytes + 1] = rgb[1];
            row[x * pixel_bytes + 2] = rgb[0];
        }
    }
    return bitmap;
}
