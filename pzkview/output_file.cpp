/*
 * Writes finished bytes to a named file or to standard output through one Output object, and turns
 * each failure into a single message. Opening comes first and settles whether the target can be
 * used or is the input itself; the bytes are handed over only after it succeeds.
 */
#include "pzkview/output_file.h"

#include <cstdio>
#include <cstring>

#include "convert/output_file.h"
#include "platform/output.h"
#include "pzkview/console.h"
#include "pzkview/failure_reason.h"

namespace {

void report_write_failure(const char* path, const char* reason)
{
    write_standard_error({"pzkview: cannot write '", path, "': ", reason, "\n"});
}

} // namespace

bool write_output_file(const char* output_path, std::span<const std::uint8_t> bytes, const char* input_path,
                       std::optional<FileIdentity> input_identity)
{
    Output output(output_path, input_identity);
    int error = 0;
    // Any other name of standard output is written where it stands, as "-" is.
    const bool standard_output = output_path == STANDARD_STREAM || names_standard_output(output_path);
    switch (standard_output ? open_standard_output(output, error) : open_output(output, error)) {
    case Opening::failed:
        report_write_failure(output_path,
                             standard_output ? std::strerror(error) : open_failure_reason(output_path, error));
        return false;
    case Opening::is_input:
        // Both names are shown because they can differ, as when one is a link to the other.
        write_standard_error(
            {"pzkview: refusing to write '", output_path, "': it is the input file '", input_path, "'\n"});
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
