#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "pzkview/terminal_picture.h"

// The word that, as INPUT.pzk, names standard input and, as OUTPUT.bmp,
// standard output.
inline constexpr std::string_view STANDARD_STREAM = "-";

// Writes the pieces of text end to end to standard output as bytes, in one
// write, flushed. False, after a message on standard error, when it cannot.
bool write_standard_output(std::initializer_list<std::string_view> pieces);

// Writes a message, the pieces of text end to end, to standard error as bytes
// in one write, so that it does not mix with the lines of other programs
// writing there. Whether that worked is not asked: when standard error itself
// fails, nowhere is left to say so. Every message of pzkview goes out through
// this.
void write_standard_error(std::initializer_list<std::string_view> pieces);

// The decimal digits of a number, for a message.
struct Decimal {
    std::array<char, 20> digits; // enough for any 64-bit number
    std::size_t size;
};

Decimal decimal(std::uint64_t value);

inline std::string_view text_of(const Decimal& number)
{
    return {number.digits.data(), number.size};
}

// The colours that the terminal on standard output takes, as far as can be
// told: on Windows, 24-bit for a console; elsewhere, and for a Windows pipe or
// file, what COLORTERM announces (announced_colours).
TerminalColours standard_output_colours();

// Writes the picture, UTF-8 text with colour escapes, for the terminal on
// standard output to show. A Windows console first gets its escape processing
// turned on and is given the text as UTF-16; anything else gets the bytes as
// they are. False, after a message on standard error, when it cannot. CMake
// builds one of console_posix.cpp and console_win32.cpp.
bool show_on_terminal(const TerminalPicture& picture);
