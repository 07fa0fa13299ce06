#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "convert/pzk.h"
#include "platform/heap_memory.h"

// How many bitmap pixels a side of one pzk pixel may take: at most 64 keeps
// the bitmap at 1024 x 1024, 3 MiB.
inline constexpr int SMALLEST_SCALE = 1;
inline constexpr int LARGEST_SCALE = 64;
inline constexpr int DEFAULT_SCALE = 16;

struct EnlargedBitmap {
    HeapBytes bytes;
    std::size_t size;
};

inline std::span<const std::uint8_t> file_of(const EnlargedBitmap& bitmap)
{
    return {bitmap.bytes.get(), bitmap.size};
}

// A whole uncompressed 24-bit bitmap of the grid, rows stored bottom-up behind
// the 54 bytes of headers, in which each pzk pixel is a scale x scale block.
// The scale is SMALLEST_SCALE to LARGEST_SCALE. None, after a one-line message
// on standard error, when memory runs out.
std::optional<EnlargedBitmap> enlarged_bitmap(std::span<const std::uint8_t, PZK_FILE_BYTES> grid, int scale);
