#include "pzkview/console.h"

#include <array>
#include <cstdlib>

#include <windows.h>

namespace {

// Gives the console back the mode it had.
struct ConsoleMode {
    HANDLE console;
    DWORD original;
    ConsoleMode(HANDLE handle, DWORD mode) : console(handle), original(mode) {}
    ConsoleMode(const ConsoleMode&) = delete;
    ConsoleMode& operator=(const ConsoleMode&) = delete;
    ~ConsoleMode() { SetConsoleMode(console, original); }
};

} // namespace

// Every console that takes colour escapes, Windows 10's and later, takes
// 24-bit colours, so a console gets them whatever COLORTERM says. A pipe or a
// file may lead to any terminal, which COLORTERM speaks for as it does
// elsewhere.
TerminalColours standard_output_colours()
{
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0) {
        return TerminalColours::direct_24_bit;
    }
    return announced_colours(std::getenv("COLORTERM"));
}

bool show_on_terminal(const TerminalPicture& picture)
{
    auto* const console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode) == 0) {
        // A pipe or a file: the bytes as they are, for whatever reads them.
        return write_standard_output({text_of(picture)});
    }
    if (SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
        write_standard_error({"pzkview: this console cannot show colour escapes (no virtual-terminal processing)\n"});
        return false;
    }
    const ConsoleMode restore(console, mode);

    // UTF-16 shows the block whatever the console's code page. It takes no
    // more units than the UTF-8 text has bytes.
    std::array<wchar_t, TERMINAL_PICTURE_LIMIT> text;
    const int units = MultiByteToWideChar(CP_UTF8, 0, picture.bytes.data(), static_cast<int>(picture.size), text.data(),
                                          static_cast<int>(text.size()));
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(units)) {
        const auto left = static_cast<DWORD>(static_cast<std::size_t>(units) - done);
        DWORD written = 0;
        if (WriteConsoleW(console, text.data() + done, left, &written, nullptr) == 0 || written == 0) {
            write_standard_error(
                {"pzkview: cannot write to the console (Windows error ", text_of(decimal(GetLastError())), ")\n"});
            return false;
        }
        done += written;
    }
    return true;
}
