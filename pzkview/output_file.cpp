#include "pzkview/output_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "convert/output_file.h"
#include "pzkview/failure_reason.h"

namespace {

void report_write_failure(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "pzkview: cannot write '%s': %s\n", path, reason.c_str());
}

} // namespace

bool write_output_file(const char* output_path, std::span<const std::uint8_t> bytes, const char* input_path,
                       std::optional<FileIdentity> input_identity)
{
    Output output(output_path, input_identity);
    int error = 0;
    switch (open_output(output, error)) {
    case Opening::failed:
        report_write_failure(output_path, open_failure_reason(output_path, error));
        return false;
    case Opening::is_input:
        std::fprintf(stderr, "pzkview: refusing to write '%s': it is the input file '%s'\n", output_path, input_path);
        return false;
    case Opening::opened:
        break;
    }
    if (!finish_output(output, bytes, error)) {
        report_write_failure(output_path, std::strerror(error));
        return false;
    }
    return true;
}
