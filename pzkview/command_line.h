#pragma once

#include <optional>
#include <string>

#include "pzkview/enlarged_bitmap.h"

enum class Action { show, help, version };

struct CommandLine {
    Action action = Action::show;
    std::string input;                 // the pzk file, when showing
    std::optional<std::string> output; // the bitmap to write; none: the terminal
    int scale = DEFAULT_SCALE;         // pixels to a side of a pzk pixel in the bitmap
};

// What the words after the program's name ask for:
//     pzkview [--scale N] INPUT.pzk [OUTPUT.bmp]
//     pzkview --help | --version
// --help and --version are answered as soon as they are met, whatever comes
// after them. None, after a message and the usage line on standard error, for
// a usage error: an unknown option, a scale that is not a whole number from
// SMALLEST_SCALE to LARGEST_SCALE, no input, or more than two files.
std::optional<CommandLine> parse_command_line(int argc, char** argv);

// What --help prints.
std::string help_text();
