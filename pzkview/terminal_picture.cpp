#include "pzkview/terminal_picture.h"

#include <algorithm>
#include <charconv>

#include "pzkview/xterm_palette.h"

namespace {

static_assert(GRID_SIZE % 2 == 0, "every text line shows two whole pixel rows");

// Each puts its text at `at`, where TERMINAL_PICTURE_LIMIT leaves room for it,
// and gives the end of what it put.
char* put(char* at, std::string_view text)
{
    return std::copy(text.begin(), text.end(), at);
}

char* put_number(char* at, std::uint8_t number)
{
    return std::to_chars(at, at + 3, number).ptr;
}

// One pixel's colour as the foreground (upper) or the background of a cell.
char* put_colour(char* at, bool foreground, const std::uint8_t* rgb, TerminalColours colours)
{
    if (colours == TerminalColours::palette_256) {
        at = put(at, foreground ? FOREGROUND_256 : BACKGROUND_256);
        at = put_number(at, nearest_xterm_colour(rgb[0], rgb[1], rgb[2]));
        return put(at, "m");
    }
    at = put_number(put(at, foreground ? FOREGROUND_24_BIT : BACKGROUND_24_BIT), rgb[0]);
    at = put_number(put(at, ";"), rgb[1]);
    at = put_number(put(at, ";"), rgb[2]);
    return put(at, "m");
}

} // namespace

TerminalPicture terminal_picture(std::span<const std::uint8_t, PZK_FILE_BYTES> grid, TerminalColours colours)
{
    TerminalPicture picture{};
    char* at = picture.bytes.data();
    for (std::size_t row = 0; row < static_cast<std::size_t>(GRID_SIZE); row += 2) {
        const std::uint8_t* upper = grid.data() + row * PZK_ROW_BYTES;
        const std::uint8_t* lower = upper + PZK_ROW_BYTES;
        for (std::size_t x = 0; x < PZK_ROW_BYTES; x += PIXEL_BYTES) {
            at = put_colour(at, true, upper + x, colours);
            at = put_colour(at, false, lower + x, colours);
            at = put(at, UPPER_HALF_BLOCK);
        }
        at = put(at, RESET_LINE);
    }
    picture.size = static_cast<std::size_t>(at - picture.bytes.data());
    return picture;
}
