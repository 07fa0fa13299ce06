#pragma once

#include <string_view>

// Writes text to standard output as bytes, flushed. False, after a message on
// standard error, when it cannot.
bool write_standard_output(std::string_view text);

// Writes UTF-8 text with colour escapes for the terminal on standard output to
// show. A Windows console first gets its escape processing turned on and is
// given the text as UTF-16; anything else gets the bytes as they are. False,
// after a message on standard error, when it cannot. CMake builds one of
// console_posix.cpp and console_win32.cpp.
bool show_on_terminal(std::string_view utf8_text);
