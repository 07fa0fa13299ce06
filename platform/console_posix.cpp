#include "platform/console.h"

// Terminals here take the bytes as they are: the messages are UTF-8, as is
// every terminal's text.
void write_text(std::FILE* stream, std::string_view text, TextKind)
{
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
}
