#pragma once

// How the picture gives a terminal its colours: the nearest of the xterm
// palette's 256 (pzkview/xterm_palette.h), which nearly every terminal takes,
// or each pixel's own in 24 bits, which only some take.
enum class TerminalColours { palette_256, direct_24_bit };

// The colours that a terminal whose COLORTERM is `colorterm` (null: unset)
// takes: 24-bit where it says "truecolor" or "24bit", the two words by which
// terminals announce them; else the palette's.
TerminalColours announced_colours(const char* colorterm);
