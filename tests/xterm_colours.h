#pragma once

// The xterm palette's colours as xterm defines them, for tests to draw with.

#include <array>
#include <cstdint>

struct XtermRgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// Colour 16 to 255: the 6 x 6 x 6 cube from 16, red changing slowest, then
// the greys 8, 18, ... 238 from 232.
inline XtermRgb xterm_colour(int index)
{
    constexpr std::array<std::uint8_t, 6> levels{0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    const int cube = index - 16;
    return {levels[cube / 36], levels[cube / 6 % 6], levels[cube % 6]};
}
