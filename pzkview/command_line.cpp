#include "pzkview/command_line.h"

#include <charconv>
#include <string_view>

#include "pzkview/console.h"
#include "pzkview/enlarged_bitmap.h"

namespace {

constexpr std::string_view USAGE = "usage: pzkview [--scale N] [--colors 256|24bit] INPUT.pzk [OUTPUT.bmp]\n"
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

// Each takes the value of its option into the command line; false, after the
// usage error, for a value the option does not take.
bool take_scale(const char* value, CommandLine& line)
{
    const std::optional<int> scale = parse_scale(value);
    if (!scale) {
        usage_error("bad scale '", value, "': give a whole number from ", text_of(decimal(SMALLEST_SCALE)), " to ",
                    text_of(decimal(LARGEST_SCALE)));
        return false;
    }
    line.scale = *scale;
    return true;
}

bool take_colours(const char* value, CommandLine& line)
{
    const std::string_view word = value;
    if (word != "256" && word != "24bit") {
        usage_error("bad colours '", word, "': give 256 or 24bit");
        return false;
    }
    line.colours = word == "256" ? TerminalColours::palette_256 : TerminalColours::direct_24_bit;
    return true;
}

enum class ValueOption { none, taken, failed };

// Takes the option at argv[i] into the line with its value, which follows it,
// and steps i onto the value, when it is --scale or --colors: failed, after
// the usage error, when the value is missing or bad; none for any other word.
ValueOption take_value_option(int& i, int argc, char** argv, CommandLine& line)
{
    const std::string_view word = argv[i];
    const bool scale = word == "--scale";
    if (!scale && word != "--colors") {
        return ValueOption::none;
    }
    if (i + 1 == argc) {
        usage_error(word, scale ? " needs a number" : " needs 256 or 24bit");
        return ValueOption::failed;
    }
    ++i;
    return (scale ? take_scale(argv[i], line) : take_colours(argv[i], line)) ? ValueOption::taken : ValueOption::failed;
}

// When --help says the terminal gets 24-bit colours without --colors.
#ifdef _WIN32
constexpr std::string_view DEFAULT_COLOURS = "by default 24-bit in a console\n"
                                             "              or where COLORTERM is truecolor or 24bit\n";
#else
constexpr std::string_view DEFAULT_COLOURS = "by default 24-bit where\n"
                                             "              COLORTERM is truecolor or 24bit\n";
#endif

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
            line.action = word == "--help" ? Action::help : Action::version;
            return line;
        }
        const ValueOption value_option = take_value_option(i, argc, argv, line);
        if (value_option == ValueOption::failed) {
            return std::nullopt;
        }
        if (value_option == ValueOption::taken) {
            continue;
        }
        // A lone "-" is no option: it names standard input or output.
        if (word.size() > 1 && word[0] == '-') {
            usage_error("unknown option '", word, "'");
            return std::nullopt;
        }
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
    line.output = files[1];
    return line;
}

bool write_help()
{
    return write_standard_output({USAGE, "\n",
                                  "Shows a pzk file, the 16 x 16 grid of red, green, blue pixels that zubrik\n"
                                  "writes. Without OUTPUT.bmp it draws the grid in the terminal in colour, two\n"
                                  "pixel rows to a line. With OUTPUT.bmp it writes the grid as an uncompressed\n"
                                  "24-bit bitmap in which each pixel is an N x N block.\n"
                                  "INPUT.pzk - reads standard input; OUTPUT.bmp - writes to standard output.\n"
                                  "\n"
                                  "  --scale N   the block size, ",
                                  text_of(decimal(SMALLEST_SCALE)), " to ", text_of(decimal(LARGEST_SCALE)),
                                  ", by default ", text_of(decimal(DEFAULT_SCALE)),
                                  "; at 1 the bitmap is\n"
                                  "              16 x 16 and zubrik turns it back into the same pzk file\n"
                                  "  --colors 256|24bit\n"
                                  "              the terminal's colours: the nearest of the xterm palette's 256,\n"
                                  "              or each pixel's own in 24 bits; ",
                                  DEFAULT_COLOURS,
                                  "  --help      show this help and exit\n"
                                  "  --version   show the version and exit\n"
                                  "\n"
                                  "Exit status: 0 on success, 1 when the input or the output fails, 2 for a\n"
                                  "usage error.\n"});
}
