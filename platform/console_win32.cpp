#include "platform/console.h"

#include <io.h>
#include <windows.h>

namespace {

// The code page the messages are compiled into.
constexpr UINT MESSAGE_CODE_PAGE = 932;

} // namespace

std::size_t console_utf16(std::string_view text, TextKind kind, std::span<wchar_t, CONSOLE_TEXT_UNITS> into)
{
    if (text.empty() || text.size() > into.size()) {
        return 0;
    }
    const UINT code_page = kind == TextKind::message ? MESSAGE_CODE_PAGE : CP_ACP;
    const int units = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                          into.data(), static_cast<int>(into.size()));
    return units > 0 ? static_cast<std::size_t>(units) : 0;
}

void write_text(std::FILE* stream, std::string_view text, TextKind kind)
{
    // The C runtime hands its handles out as integers.
    auto* const handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); // NOLINT(performance-no-int-to-ptr)
    DWORD mode = 0;
    wchar_t wide[CONSOLE_TEXT_UNITS];
    const std::size_t units = GetConsoleMode(handle, &mode) != 0 ? console_utf16(text, kind, wide) : 0;
    if (units == 0) {
        // A file or a pipe, or a text no console conversion takes: the bytes.
        static_cast<void>(std::fwrite(text.data(), 1, text.size(), stream));
        return;
    }
    // What the stream holds goes first, in its order.
    static_cast<void>(std::fflush(stream));
    DWORD written = 0;
    static_cast<void>(WriteConsoleW(handle, wide, static_cast<DWORD>(units), &written, nullptr));
}
