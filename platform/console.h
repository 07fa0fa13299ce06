#pragma once

// How the tool's text reaches a console. CMake builds one of
// console_posix.cpp and console_win32.cpp.

#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

// What a text of the tool is written in: its messages (code page 932 on
// Windows, UTF-8 elsewhere) or a path (the platform's narrow code page).
enum class TextKind { message, path };

// Writes `text` to `stream`, as its bytes into a file or a pipe. A Windows
// console is given it as UTF-16, converted from its kind's code page, so it
// shows as written whatever code page the console is set to. Whether that
// worked is not asked: the tool's exit status is 0 whatever happens, and
// nowhere is left to say so.
void write_text(std::FILE* stream, std::string_view text, TextKind kind);

#ifdef _WIN32
// Room for a report's longest text, a full path of 259 bytes, with a margin:
// one byte of it never gives more than one UTF-16 unit.
inline constexpr std::size_t CONSOLE_TEXT_UNITS = 512;

// `text` of `kind` as the UTF-16 that a console is given, in `into`: the
// number of UTF-16 units, or 0 when it is longer than the room or does not
// convert.
std::size_t console_utf16(std::string_view text, TextKind kind, std::span<wchar_t, CONSOLE_TEXT_UNITS> into);
#endif
