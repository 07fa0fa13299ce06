#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "convert/pzk.h"
#include "pzkview/terminal_colours.h"

// Escapes that colour one character cell: foreground, then background, each
// followed by the colour and "m".
inline constexpr std::string_view FOREGROUND_24_BIT = "\x1b[38;2;"; // red;green;blue
inline constexpr std::string_view BACKGROUND_24_BIT = "\x1b[48;2;";
inline constexpr std::string_view FOREGROUND_256 = "\x1b[38;5;"; // palette index
inline constexpr std::string_view BACKGROUND_256 = "\x1b[48;5;";
inline constexpr std::string_view UPPER_HALF_BLOCK = "\xE2\x96\x80";
inline constexpr std::string_view RESET_LINE = "\x1b[0m\n";

// The longest text: 24-bit colours, every component three digits. A palette
// index takes fewer.
inline constexpr std::size_t LONGEST_COLOUR = sizeof("255;255;255m") - 1;
static_assert(FOREGROUND_256.size() + sizeof("255m") - 1 <= FOREGROUND_24_BIT.size() + LONGEST_COLOUR);
inline constexpr std::size_t TERMINAL_PICTURE_LIMIT =
    GRID_SIZE / 2 *
    (GRID_SIZE * (FOREGROUND_24_BIT.size() + BACKGROUND_24_BIT.size() + 2 * LONGEST_COLOUR + UPPER_HALF_BLOCK.size()) +
     RESET_LINE.size());

struct TerminalPicture {
    std::array<char, TERMINAL_PICTURE_LIMIT> bytes;
    std::size_t size;
};

inline std::string_view text_of(const TerminalPicture& picture)
{
    return {picture.bytes.data(), picture.size};
}

// The grid as UTF-8 text for a terminal that takes these colours: two pixel
// rows to a line, each pair of pixels one upper half block U+2580 in the
// upper pixel's colour on the lower pixel's colour; every line ends with the
// colours reset, so nothing after it is coloured.
TerminalPicture terminal_picture(std::span<const std::uint8_t, PZK_FILE_BYTES> grid, TerminalColours colours);
