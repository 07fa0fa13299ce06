// pzkview's colours for a terminal: which ones COLORTERM announces, and the
// colour of the xterm palette that stands for a pixel where 24-bit colour is
// not announced.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pzkview/terminal_colours.h"
#include "pzkview/xterm_palette.h"
#include "tests/xterm_colours.h"

namespace {

TEST(XtermPalette, EachCubeColourAndGreyStandsForItself)
{
    for (int index = 16; index <= 255; ++index) {
        SCOPED_TRACE(index);
        const XtermRgb colour = xterm_colour(index);
        EXPECT_EQ(int{nearest_xterm_colour(colour.red, colour.green, colour.blue)}, index);
    }
}

TEST(XtermPalette, EachColourTakesTheNearestCubeColourOrGrey)
{
    struct Case {
        const char* what;
        XtermRgb colour;
        int index;
    };
    const std::vector<Case> cases{
        // The cube's corners: black, the primaries, their mixes, white.
        {"black", {0, 0, 0}, 16},
        {"red", {255, 0, 0}, 196},
        {"green", {0, 255, 0}, 46},
        {"blue", {0, 0, 255}, 21},
        {"yellow", {255, 255, 0}, 226},
        {"cyan", {0, 255, 255}, 51},
        {"magenta", {255, 0, 255}, 201},
        {"white", {255, 255, 255}, 231},
        // Greys between two of the greys and the cube's black, 95 and white;
        // halfway, the lower index.
        {"grey 4, halfway from black to grey 8", {4, 4, 4}, 16},
        {"grey 5", {5, 5, 5}, 232},
        {"grey 13, halfway from grey 8 to grey 18", {13, 13, 13}, 232},
        {"grey 14", {14, 14, 14}, 233},
        {"grey 91, nearer grey 88 than cube 95", {91, 91, 91}, 240},
        {"grey 92", {92, 92, 92}, 59},
        {"grey 96", {96, 96, 96}, 59},
        {"grey 97, nearer grey 98", {97, 97, 97}, 241},
        {"grey 246, nearer grey 238 than white", {246, 246, 246}, 255},
        {"grey 247", {247, 247, 247}, 231},
        // Green rising from 0 to 255 with red 255 and blue 0, across every
        // border between two of the cube's levels 0, 95, 135, 175, 215, 255.
        {"green 47", {255, 47, 0}, 196},
        {"green 48", {255, 48, 0}, 202},
        {"green 115, halfway from 95 to 135", {255, 115, 0}, 202},
        {"green 116", {255, 116, 0}, 208},
        {"green 155, halfway from 135 to 175", {255, 155, 0}, 208},
        {"green 156", {255, 156, 0}, 214},
        {"green 195, halfway from 175 to 215", {255, 195, 0}, 214},
        {"green 196", {255, 196, 0}, 220},
        {"green 235, halfway from 215 to 255", {255, 235, 0}, 220},
        {"green 236", {255, 236, 0}, 226},
        // Red weighs more the redder the colours: 48, past halfway from 0 to
        // 95, still takes 0.
        {"red 48", {48, 255, 255}, 51},
        {"red 49", {49, 255, 255}, 87},
        {"blue 47", {0, 255, 47}, 46},
        {"blue 48", {0, 255, 48}, 47},
        // Dark colours nearer a grey than the cube's black.
        {"dark green", {0, 47, 0}, 233},
        {"dark red", {30, 0, 0}, 232},
        {"brown", {128, 64, 32}, 94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(int{nearest_xterm_colour(c.colour.red, c.colour.green, c.colour.blue)}, c.index);
    }
}

TEST(TerminalColours, OnlyTruecolorOr24bitInColortermAnnounces24BitColour)
{
    struct Case {
        const char* colorterm; // null: unset
        TerminalColours colours;
    };
    const std::vector<Case> cases{
        {"truecolor", TerminalColours::direct_24_bit},
        {"24bit", TerminalColours::direct_24_bit},
        // Unset, empty, other words, and the two words in part or with more.
        {nullptr, TerminalColours::palette_256},
        {"", TerminalColours::palette_256},
        {"1", TerminalColours::palette_256},
        {"yes", TerminalColours::palette_256},
        {"256", TerminalColours::palette_256},
        {"rxvt-xpm", TerminalColours::palette_256},
        {"truecolour", TerminalColours::palette_256},
        {"truecolorx", TerminalColours::palette_256},
        {"24bi", TerminalColours::palette_256},
        {"24bit ", TerminalColours::palette_256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorterm == nullptr ? std::string("unset") : std::string("'").append(c.colorterm).append("'"));
        EXPECT_EQ(announced_colours(c.colorterm), c.colours);
    }
}

} // namespace
