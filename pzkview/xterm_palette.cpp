#include "pzkview/xterm_palette.h"

#include <array>

namespace {

constexpr std::array<std::uint8_t, 6> CUBE_LEVELS = {0, 95, 135, 175, 215, 255};
constexpr int CUBE_SIDE = 6;
constexpr int GREYS = 24;

struct Rgb {
    int red;
    int green;
    int blue;
};

// How far apart two colours look: the weighted distance known as "redmean"
// (Riemersma's low-cost approximation of a perceived difference), squared and
// in whole numbers: green weighs most, and red more than blue the redder the
// two colours are. Measured in Oklab, a space made to match the eye, its
// choices are as near on average as those of the plain distance in red, green
// and blue, and nearer at worst. At most 5116 x 255 x 255: well within 32 bits.
std::uint32_t distance(const Rgb& a, const Rgb& b)
{
    const int red_sum = a.red + b.red;
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return static_cast<std::uint32_t>((1024 + red_sum) * red * red + 2048 * green * green +
                                      (1534 - red_sum) * blue * blue);
}

constexpr Rgb colour_of(int index)
{
    if (index >= FIRST_GREY) {
        const int grey = 8 + 10 * (index - FIRST_GREY);
        return {grey, grey, grey};
    }
    const int cube = index - FIRST_CUBE_COLOUR;
    return {CUBE_LEVELS[cube / (CUBE_SIDE * CUBE_SIDE)], CUBE_LEVELS[cube / CUBE_SIDE % CUBE_SIDE],
            CUBE_LEVELS[cube % CUBE_SIDE]};
}

// The cube's colours and the greys, from index 16 on.
constexpr std::size_t PALETTE_SIZE = CUBE_SIDE * CUBE_SIDE * CUBE_SIDE + GREYS;
static_assert(FIRST_CUBE_COLOUR + PALETTE_SIZE == 256 && FIRST_GREY == FIRST_CUBE_COLOUR + PALETTE_SIZE - GREYS);

constexpr std::array<Rgb, PALETTE_SIZE> make_palette()
{
    std::array<Rgb, PALETTE_SIZE> palette{};
    for (std::size_t i = 0; i < PALETTE_SIZE; ++i) {
        palette[i] = colour_of(FIRST_CUBE_COLOUR + static_cast<int>(i));
    }
    return palette;
}

constexpr std::array<Rgb, PALETTE_SIZE> PALETTE = make_palette();

} // namespace

// Every colour of the palette is weighed, since with weights that depend on
// the colours the nearest cube colour is not found one component at a time.
// Of two as near, the lower index wins.
std::uint8_t nearest_xterm_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    const Rgb wanted{red, green, blue};
    std::size_t nearest = 0;
    std::uint32_t nearest_distance = distance(wanted, PALETTE[0]);
    for (std::size_t i = 1; i < PALETTE.size(); ++i) {
        const std::uint32_t d = distance(wanted, PALETTE[i]);
        if (d < nearest_distance) {
            nearest = i;
            nearest_distance = d;
        }
    }
    return static_cast<std::uint8_t>(FIRST_CUBE_COLOUR + nearest);
}
