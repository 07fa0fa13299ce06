#include "cli/help_version.h"

#include <cstdio>
#include <string_view>

#include "cli/usage.h"

bool answer_help_or_version(int argc, char** argv, const char* invocation_name)
{
    if (argc != 2) {
        return false;
    }
    const std::string_view word = argv[1];
    if (word == "--help") {
        print_usage(invocation_name);
        return true;
    }
    if (word == "--version") {
        std::printf("zubrik " ZUBRIK_VERSION "\n");
        return true;
    }
    return false;
}
