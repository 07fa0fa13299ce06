#pragma once

#include <optional>

#include "pzkview/enlarged_bitmap.h"
#include "pzkview/terminal_colours.h"

enum class Action { show, help, version };

// The words it names are the program's arguments, which last as long as it.
struct CommandLine {
    Action action = Action::show;
    const char* input = nullptr;            // the pzk file, when showing
    const char* output = nullptr;           // the bitmap to write; none: the terminal
    int scale = DEFAULT_SCALE;              // pixels to a side of a pzk pixel in the bitmap
    std::optional<TerminalColours> colours; // for the terminal; none: as it announces
};

// What the words after the program's name ask for:
//     pzkview [--scale N] [--colors 256|24bit] INPUT.pzk [OUTPUT.bmp]
//     pzkview --help | --version
// --help and --version are answered as soon as they are met, whatever comes
// after them. None, after a message and the usage line on standard error, for
// a usage error: an unknown option, a scale that is not a whole number from
// SMALLEST_SCALE to LARGEST_SCALE, colours other than 256 and 24bit, no input,
// or more than two files.
std::optional<CommandLine> parse_command_line(int argc, char** argv);

// Writes what --help prints to standard output. False, after a message on
// standard error, when it cannot.
bool write_help();
