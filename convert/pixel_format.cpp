#include "convert/pixel_format.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::array<std::uint32_t, 3> RGB555 = {0x7C00, 0x03E0, 0x001F};
constexpr std::array<std::uint32_t, 3> BGR = {0xFF0000, 0x00FF00, 0x0000FF};

std::uint32_t read_u32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool is_one_run(std::uint32_t mask)
{
    // Shifted down to bit 0, a single run of ones is one less than a power of 2.
    const std::uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0;
}

bool usable(const std::array<std::uint32_t, 3>& masks, std::int32_t bit_count)
{
    const std::uint32_t pixel_bits = bit_count == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const bool each_one_run = std::all_of(masks.begin(), masks.end(), [pixel_bits](std::uint32_t mask) {
        return mask != 0 && (mask & ~pixel_bits) == 0 && is_one_run(mask);
    });
    return each_one_run && (masks[0] & masks[1]) == 0 && (masks[0] & masks[2]) == 0 && (masks[1] & masks[2]) == 0;
}

} // namespace

bool declares_masks(const InfoHeader& info, std::uint32_t pixel_offset)
{
    const bool holds_masks =
        info.biSize == 40 || info.biSize == 52 || info.biSize == 56 || info.biSize == 108 || info.biSize == 124;
    return info.biCompression == BI_BITFIELDS && (info.biBitCount == 16 || info.biBitCount == 32) && holds_masks &&
           pixel_offset >= MASKS_OFFSET + MASKS_SIZE;
}

PixelFormat pixel_format_of(const InfoHeader& info, const std::optional<std::array<std::uint8_t, MASKS_SIZE>>& masks)
{
    const PixelFormat fixed{info.biBitCount, info.biBitCount == 16 ? RGB555 : BGR};
    if (!masks) {
        return fixed;
    }
    const PixelFormat declared{info.biBitCount,
                               {read_u32(masks->data()), read_u32(masks->data() + 4), read_u32(masks->data() + 8)}};
    return usable(declared.masks, info.biBitCount) ? declared : fixed;
}

std::uint8_t channel_of(std::uint32_t value, std::uint32_t mask)
{
    const int shift = std::countr_zero(mask);
    // The run's length, counted without std::popcount, which on a processor
    // without a popcount instruction calls into the compiler's run-time library.
    const int bits = std::countr_one(mask >> shift);
    const std::uint32_t field = (value & mask) >> shift;
    if (bits >= 8) {
        return static_cast<std::uint8_t>(field >> (bits - 8));
    }
    // The field's bits from the top of the byte down, as often as they fit.
    std::uint32_t wide = 0;
    for (int at = 8 - bits; at > -bits; at -= bits) {
        wide |= at >= 0 ? field << at : field >> -at;
    }
    return static_cast<std::uint8_t>(wide);
}
