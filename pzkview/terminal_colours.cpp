#include "pzkview/terminal_colours.h"

#include <string_view>

// TERM is not asked. Its names say which terminfo entry describes a terminal,
// not which escapes it takes: terminals that take 24-bit colours mostly call
// themselves xterm-256color. Where nothing is announced the palette is the
// safe side: a terminal with 24-bit colours shows the palette's too, while
// 24-bit escapes on a terminal without them come out wrong or as noise.
TerminalColours announced_colours(const char* colorterm)
{
    if (colorterm == nullptr) {
        return TerminalColours::palette_256;
    }
    const std::string_view announced = colorterm;
    return announced == "truecolor" || announced == "24bit" ? TerminalColours::direct_24_bit
                                                            : TerminalColours::palette_256;
}
