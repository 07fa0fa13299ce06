/*
 * Turns the argument words into a CommandLine in one pass from left to right, and prints the help.
 * Options take effect as they are met, while file names are only stored and counted, so their
 * number is judged after the loop. Usage errors share one helper that adds the usage text; the
 * parser then returns none and leaves the exit status to its caller. The scale limits in the
 * check, the error text and the help come from the same constants.
 */
#include "pzkview/command_line.h"

#include <charconv>
#include <string_view>

#include "pzkview/console.h"
#include "pzkview/enlarged_bitmap.h"

namespace {

constexpr std::string_view USAGE = "usage: pzkview [--scale N] INPUT.pzk [OUTPUT.bmp]\n"
                                   "       pzkview --help | --version\n";

// A usage error's message, made of these pieces, and the usage, in one write.
template <typename... Pieces>
void usage_error(Pieces... message)
{
    // The pieces may be views into temporaries, such as a Decimal made in the call: those live
    // until the calling statement ends, after the write.
    write_standard_error({"pzkview: ", std::string_view(message)..., "\n", USAGE});
}

std::optional<int> parse_scale(std::string_view word)
{
    int scale = 0;
    // from_chars skips no spaces and takes no plus sign, so " 8" and "+8" fail. "8x" parses as 8
    // but stops before the end of the word, and a number too big for int comes back as an error.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), scale);
    if (error != std::errc{} || end != word.data() + word.size() || scale < SMALLEST_SCALE || scale > LARGEST_SCALE) {
        return std::nullopt;
    }
    return scale;
}

} // namespace

std::optional<CommandLine> parse_command_line(int argc, char** argv)
{
    CommandLine line;
    // The first two files, and how many there are.
    const char* files[2] = {};
    int file_count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "--version") {
            // Errors met earlier still win: "--scale 0 --help" is a usage error, "--help --scale
            // 0" shows the help.
            line.action = word == "--help" ? Action::help : Action::version;
            return line;
        }
        if (word == "--scale") {
            if (i + 1 == argc) {
                usage_error("--scale needs a number");
                return std::nullopt;
            }
            // The next word is the value whatever it looks like, so "--scale --help" is a bad
            // scale. The increment keeps the loop from reading it again as a file; a repeated
            // --scale replaces the earlier one.
            const std::optional<int> scale = parse_scale(argv[++i]);
            if (!scale) {
                usage_error("bad scale '", argv[i], "': give a whole number from ", text_of(decimal(SMALLEST_SCALE)),
                            " to ", text_of(decimal(LARGEST_SCALE)));
                return std::nullopt;
            }
            line.scale = *scale;
            continue;
        }
        // A lone "-" is no option: it names standard input or output.
        if (word.size() > 1 && word[0] == '-') {
            usage_error("unknown option '", word, "'");
            return std::nullopt;
        }
        // A third file is counted but not stored, which keeps the index inside the array.
        if (file_count < 2) {
            files[file_count] = argv[i];
        }
        ++file_count;
    }
    if (file_count == 0) {
        usage_error("no input file");
        return std::nullopt;
    }
    if (file_count > 2) {
        usage_error("too many files: one input and at most one output");
        return std::nullopt;
    }
    line.input = files[0];
    // Still null when one file was given, which selects the terminal.
    line.output = files[1];
    return line;
}

bool write_help()
{
    return write_standard_output({USAGE, "\n",
                                  "Shows a pzk file, the 16 x 16 grid of red, green, blue pixels that zubrik\n"
                                  "writes. Without OUTPUT.bmp it draws the grid in the terminal with 24-bit\n"
                                  "colours, two pixel rows to a line. With OUTPUT.bmp it writes the grid as an\n"
                                  "uncompressed 24-bit bitmap in which each pixel is an N x N block.\n"
                                  "INPUT.pzk - reads standard input; OUTPUT.bmp - writes to standard output.\n"
                                  "\n"
                                  "  --scale N   the block size, ",
                                  text_of(decimal(SMALLEST_SCALE)), " to ", text_of(decimal(LARGEST_SCALE)),
                                  ", by default ", text_of(decimal(DEFAULT_SCALE)),
                                  "; at 1 the bitmap is\n"
                                  "              16 x 16 and zubrik turns it back into the same pzk file\n"
                                  "  --help      show this help and exit\n"
                                  "  --version   show the version and exit\n"
                                  "\n"
                                  "Exit status: 0 on success, 1 when the input or the output fails, 2 for a\n"
                                  "usage error.\n"});
}
