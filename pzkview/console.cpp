#include "pzkview/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

bool write_standard_output(std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        const int error = errno; // before the message's strings are made
        write_standard_error("pzkview: cannot write to standard output: " + std::string(std::strerror(error)) + "\n");
        return false;
    }
    return true;
}

void write_standard_error(std::string_view text)
{
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
}
