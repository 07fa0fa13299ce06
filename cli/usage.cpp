/*
 * Prints the banner to standard output, with the name shortened by banner_name when
 * resolve_full_path finds a full path for it.
 */
#include "cli/usage.h"

#include <cstdio>
#include <optional>

#include "cli/paths.h"
#include "platform/paths.h"

void print_usage(const char* invocation_name)
{
    const std::optional<PathText> full_path = resolve_full_path(invocation_name);
    // Without a full path this is only a zeroed placeholder, and the printf takes invocation_name
    // instead.
    const BannerName shown = full_path ? banner_name(full_path->view(), platform_path_rules()) : BannerName{};
    std::printf("\n"
                "================================================\n"
                "zubrik v" ZUBRIK_VERSION "\n"
                "================================================\n"
                "usage: %s <input_file> [output_file]\n"
                "\n",
                full_path ? shown.c_str() : invocation_name);
}
