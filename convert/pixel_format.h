#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "convert/bmp_headers.h"

// Where red, green and blue lie in a direct-colour pixel of 16, 24 or 32
// bits, read as one little-endian word: one run of bits each. 16 bits are
// 5-5-5 and 24 and 32 bits blue, green, red from the lowest byte, unless a
// BI_BITFIELDS bitmap declares usable masks of its own.
struct PixelFormat {
    std::int32_t bit_count;             // biBitCount
    std::array<std::uint32_t, 3> masks; // red, green, blue; used at 16, 24 and 32 bits
};

// The colour masks of BI_BITFIELDS: three little-endian 32-bit words, red,
// green, blue, at file offset 54, right behind a 40-byte info header and at
// the same place inside the longer ones.
inline constexpr std::uint32_t MASKS_OFFSET = FILE_HEADER_SIZE + INFO_HEADER_SIZE;
inline constexpr std::size_t MASKS_SIZE = 12;

// True when the masks of a bitmap are to be read: BI_BITFIELDS at 16 or 32
// bits, an info header that holds them at offset 54 (40, 52, 56, 108 and 124
// bytes), and a pixel array that starts behind them. Writers that put no masks
// there start the pixels at 54 all the same, so those bytes are pixels.
bool declares_masks(const InfoHeader& info, std::uint32_t pixel_offset);

// The format of the bitmap's pixels: the masks read from offset 54 where
// they are usable (each one non-zero, one unbroken run of bits, inside the
// pixel, and no two overlapping), the fixed layout of the bit count otherwise.
PixelFormat pixel_format_of(const InfoHeader& info, const std::optional<std::array<std::uint8_t, MASKS_SIZE>>& masks);

// A channel of the pixel word `value`: its bits under `mask`, widened to 8 by
// repeating them below themselves (5 bits 31 give 255, 1 bit gives 0 or 255),
// or cut to their top 8. The mask is non-zero and one run of bits.
std::uint8_t channel_of(std::uint32_t value, std::uint32_t mask);
