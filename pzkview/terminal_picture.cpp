#include "pzkview/terminal_picture.h"

#include <string_view>

namespace {

static_assert(GRID_SIZE % 2 == 0, "every text line shows two whole pixel rows");

constexpr std::string_view FOREGROUND = "\x1b[38;2;";
constexpr std::string_view BACKGROUND = "\x1b[48;2;";
constexpr std::string_view UPPER_HALF_BLOCK = "\xE2\x96\x80";
constexpr std::string_view RESET_LINE = "\x1b[0m\n";

void append_colour(std::string& text, std::string_view layer, const std::uint8_t* rgb)
{
    text += layer;
    text += std::to_string(rgb[0]);
    text += ';';
    text += std::to_string(rgb[1]);
    text += ';';
    text += std::to_string(rgb[2]);
    text += 'm';
}

} // namespace

std::string terminal_picture(std::span<const std::uint8_t, PZK_FILE_BYTES> grid)
{
    std::string text;
    for (std::size_t row = 0; row < static_cast<std::size_t>(GRID_SIZE); row += 2) {
        const std::uint8_t* upper = grid.data() + row * PZK_ROW_BYTES;
        const std::uint8_t* lower = upper + PZK_ROW_BYTES;
        for (std::size_t x = 0; x < PZK_ROW_BYTES; x += PIXEL_BYTES) {
            append_colour(text, FOREGROUND, upper + x);
            append_colour(text, BACKGROUND, lower + x);
            text += UPPER_HALF_BLOCK;
        }
        text += RESET_LINE;
    }
    return text;
}
