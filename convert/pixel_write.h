#pragma once

#include <cstdint>

#include "convert/pzk.h"
#include "convert/streams.h"

// Writes one pixel (red, green, blue) as its own write; false when the stream
// took fewer than its 3 bytes.
bool write_pixel(const OutputStream& output, const std::uint8_t pixel[PIXEL_BYTES]);
