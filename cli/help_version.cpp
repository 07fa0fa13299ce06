/*
 * Compares a lone argument with two fixed words and prints the matching text to standard output;
 * the result tells main whether to stop or go on to the conversion.
 */
#include "cli/help_version.h"

#include <cstdio>
#include <string_view>

#include "cli/usage.h"

bool answer_help_or_version(int argc, char** argv, const char* invocation_name)
{
    // argc counts the program name too, so "zubrik --help out" has 3 and goes on as two paths. The
    // test also keeps argv[1] from being read when there is no argument.
    if (argc != 2) {
        return false;
    }
    const std::string_view word = argv[1];
    if (word == "--help") {
        print_usage(invocation_name);
        std::printf("Converts input_file, a Windows bitmap, into output_file, a pzk file: the\n"
                    "picture's top-left 16 x 16 pixels as 768 bytes of red, green, blue.\n"
                    "Without output_file it writes pzk.tmp in the folder of the name zubrik\n"
                    "was started by. A lone - as input_file reads standard input, as\n"
                    "output_file writes standard output.\n"
                    "It prints \"output_file:\" and the path it wrote, or \"error:\" and the\n"
                    "stage at which the conversion stopped. The exit status is 0 after a\n"
                    "success and after a failure alike: a script tells them apart by that\n"
                    "first line. A run that is stopped (Ctrl-C, say) ends as any stopped\n"
                    "program does instead.\n"
                    "The manual: " ZUBRIK_MANUAL ".\n");
        return true;
    }
    if (word == "--version") {
        // The macro is pasted into the format string, so it must be a string literal, and a
        // percent sign in it would have to be doubled.
        std::printf("zubrik " ZUBRIK_VERSION "\n");
        return true;
    }
    return false;
}
