#include "cli/usage.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cli/paths.h"
#include "platform/platform.h"

void print_usage(const char* invocation_name)
{
    const std::optional<std::string> full_path = resolve_full_path(invocation_name);
    const std::string shown = full_path ? banner_name(*full_path, platform_path_rules()) : invocation_name;
    std::printf("\n"
                "================================================\n"
                "zubrik v" ZUBRIK_VERSION "\n"
                "================================================\n"
                "usage: %s <input_file> [output_file]\n"
                "\n",
                shown.c_str());
}
