#include "pzkview/console.h"

#include <cstdlib>

TerminalColours standard_output_colours()
{
    return announced_colours(std::getenv("COLORTERM"));
}

// Terminals here take UTF-8 and the escapes as they are.
bool show_on_terminal(const TerminalPicture& picture)
{
    return write_standard_output({text_of(picture)});
}
