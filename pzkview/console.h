#pragma once

#include <string_view>

// The word that, as INPUT.pzk, names standard input and, as OUTPUT.bmp,
// standard output.
inline constexpr std::string_view STANDARD_STREAM = "-";

// Writes text to standard output as bytes, flushed. False, after a message on
// standard error, when it cannot.
bool write_standard_output(std::string_view text);

// Writes a message to standard error as bytes. Whether that worked is not
// asked: when standard error itself fails, nowhere is left to say so. Every
// message of pzkview goes out through this.
void write_standard_error(std::string_view text);

// Writes UTF-8 text with colour escapes for the terminal on standard output to
// show. A Windows console first gets its escape processing turned on and is
// given the text as UTF-16; anything else gets the bytes as they are. False,
// after a message on standard error, when it cannot. CMake builds one of
// console_posix.cpp and console_win32.cpp.
bool show_on_terminal(std::string_view utf8_text);
