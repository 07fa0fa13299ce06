#include "pzkview/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool write_standard_output(std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "pzkview: cannot write to standard output: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}
