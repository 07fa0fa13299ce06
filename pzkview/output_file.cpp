#include "pzkview/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "convert/output_file.h"
#include "pzkview/console.h"
#include "pzkview/failure_reason.h"

namespace {

// Removes a failed output when it goes, but only an ordinary file: a device
// or pipe stays.
struct FailedOutputRemoval {
    const char* path;
    bool regular;
    bool keep = false;

    FailedOutputRemoval(const char* output_path, bool is_regular) : path(output_path), regular(is_regular) {}
    FailedOutputRemoval(const FailedOutputRemoval&) = delete;
    FailedOutputRemoval& operator=(const FailedOutputRemoval&) = delete;
    ~FailedOutputRemoval()
    {
        // The write's failure has been reported; a file that cannot be
        // removed is left as the write left it.
        if (!keep && regular) {
            static_cast<void>(std::remove(path));
        }
    }
};

void report_write_failure(const char* path, const std::string& reason)
{
    write_standard_error("pzkview: cannot write '" + std::string(path) + "': " + reason + "\n");
}

} // namespace

bool write_output_file(const char* output_path, std::span<const std::uint8_t> bytes, const char* input_path,
                       std::optional<FileIdentity> input_identity)
{
    errno = 0;
    // Appending creates a missing file and leaves an existing one as it is
    // until it is known not to be the input.
    std::FILE* file = std::fopen(output_path, "ab");
    if (file == nullptr) {
        report_write_failure(output_path, open_failure_reason(output_path, errno));
        return false;
    }
    const std::optional<FileIdentity> identity = file_identity(file);
    if (identity && input_identity && *identity == *input_identity) {
        // Nothing was written to it: its close can lose nothing.
        static_cast<void>(std::fclose(file));
        write_standard_error("pzkview: refusing to write '" + std::string(output_path) + "': it is the input file '" +
                             input_path + "'\n");
        return false;
    }

    FailedOutputRemoval output(output_path, is_regular_file(file));
    // Appending to a file that is emptied first, the bytes start at its
    // beginning.
    output.keep = write_whole_and_close(file, output.regular, bytes.data(), bytes.size());
    if (!output.keep) {
        report_write_failure(output_path, std::strerror(errno));
    }
    return output.keep;
}
