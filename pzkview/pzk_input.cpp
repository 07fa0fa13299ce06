#include "pzkview/pzk_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pzkview/console.h"
#include "pzkview/failure_reason.h"

std::optional<PzkInput> read_pzk(const char* path)
{
    errno = 0;
    const bool standard_input = path == STANDARD_STREAM;
    const InputFile file(standard_input ? open_standard_input() : open_input_file(path));
    if (!file) {
        const int error = errno; // before the message's strings are made
        // A folder named "-" has nothing to do with a closed standard input.
        const std::string reason = standard_input ? std::strerror(error) : open_failure_reason(path, error);
        write_standard_error("pzkview: cannot open '" + std::string(path) + "': " + reason + "\n");
        return std::nullopt;
    }
    // One byte more than a pzk file tells a longer file from an exact one
    // without reading the rest of it.
    std::array<std::uint8_t, PZK_FILE_BYTES + 1> bytes;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) != 0) {
        const int error = errno; // before the message's strings are made
        write_standard_error("pzkview: cannot read '" + std::string(path) + "': " + std::strerror(error) + "\n");
        return std::nullopt;
    }
    const std::string exactly = std::to_string(PZK_FILE_BYTES);
    if (got > PZK_FILE_BYTES) {
        write_standard_error("pzkview: '" + std::string(path) + "' is not a pzk file: it holds more than " + exactly +
                             " bytes, a pzk file exactly " + exactly + "\n");
        return std::nullopt;
    }
    if (got < PZK_FILE_BYTES) {
        write_standard_error("pzkview: '" + std::string(path) + "' is not a pzk file: it holds " + std::to_string(got) +
                             " bytes, a pzk file exactly " + exactly + "\n");
        return std::nullopt;
    }
    PzkInput input{{}, file_identity(file.get())};
    std::copy_n(bytes.begin(), PZK_FILE_BYTES, input.grid.begin());
    return input;
}
