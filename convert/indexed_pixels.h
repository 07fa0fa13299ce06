#pragma once

#include <cstdint>

#include "convert/streams.h"

// The depths of colour index that a stored row can pack.
enum class IndexBits : std::uint8_t {
    ONE = 1,
    FOUR = 4,
    EIGHT = 8,
};

// Writes the first `width` pixels of a row of 1-, 4- or 8-bit colour indices,
// each looked up in the colour table (entries of blue, green, red, reserved);
// an index at or beyond the colour count is black. False as soon as a write
// falls short.
bool write_indexed_pixels(const std::uint8_t* source_row, const std::uint8_t* colour_table, std::uint16_t colour_count,
                          IndexBits index_bits, std::int16_t width, const OutputStream& output);
