#pragma once

#include <cstddef>
#include <cstdint>

// The pzk file: a headerless grid of GRID_SIZE rows of GRID_SIZE pixels, each
// pixel three bytes, red, green, blue. Rows run top first, pixels left to
// right; black is 0, 0, 0.

inline constexpr std::int16_t GRID_SIZE = 16;
inline constexpr std::size_t PIXEL_BYTES = 3;
inline constexpr std::size_t PZK_ROW_BYTES = PIXEL_BYTES * GRID_SIZE;
inline constexpr std::size_t PZK_FILE_BYTES = PZK_ROW_BYTES * GRID_SIZE;
