#pragma once

#include <cstdint>

#include "convert/pixel_format.h"
#include "convert/pzk.h"
#include "convert/streams.h"

// Turns the first `width` pixels of one stored bitmap row into one grid row of
// `grid_width` pixels: black on the left, the decoded pixels, black on the
// right, the odd pixel going right. The format's bit count picks the decoding
// and, at 16, 24 and 32 bits, its masks place the colours. Each pixel is one
// write of 3 bytes; false as soon as one falls short, with nothing more
// written. Needs 1 <= width <= grid_width and a source row holding at least
// its first `width` pixels.
bool write_pixel_row(const std::uint8_t* source_row, const std::uint8_t* colour_table, std::uint16_t colour_count,
                     const PixelFormat& format, std::int16_t width, std::int16_t grid_width,
                     const OutputStream& output);
