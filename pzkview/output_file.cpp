#include "pzkview/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pzkview/failure_reason.h"

namespace {

// The output while it is written: closed when it goes, and then removed
// unless it was written whole, but only if it is an ordinary file.
struct OutputFile {
    const char* path;
    std::FILE* file;
    bool regular;
    bool keep = false;

    OutputFile(const char* output_path, std::FILE* open_file)
        : path(output_path), file(open_file), regular(is_regular_file(open_file))
    {
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile()
    {
        // Still open only when emptying or writing it failed, which has been
        // reported.
        if (file != nullptr) {
            static_cast<void>(std::fclose(file));
        }
        // The write's failure has been reported; a file that cannot be
        // removed is left as the write left it.
        if (!keep && regular) {
            static_cast<void>(std::remove(path));
        }
    }
    bool close()
    {
        const int closed = std::fclose(file);
        file = nullptr;
        return closed == 0;
    }
};

void report_write_failure(const char* path, const std::string& reason)
{
    std::fprintf(stderr, "pzkview: cannot write '%s': %s\n", path, reason.c_str());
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
        std::fprintf(stderr, "pzkview: refusing to write '%s': it is the input file '%s'\n", output_path, input_path);
        return false;
    }

    OutputFile output(output_path, file);
    // Appended to an emptied file, the bytes start at its beginning.
    if (output.regular && !truncate_file(file)) {
        report_write_failure(output_path, std::strerror(errno));
        return false;
    }
    output.keep =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 && output.close();
    if (!output.keep) {
        report_write_failure(output_path, std::strerror(errno));
    }
    return output.keep;
}
