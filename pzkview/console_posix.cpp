#include "pzkview/console.h"

// Terminals here take UTF-8 and the escapes as they are.
bool show_on_terminal(std::string_view utf8_text)
{
    return write_standard_output(utf8_text);
}
