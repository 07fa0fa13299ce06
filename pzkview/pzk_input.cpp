#include "pzkview/pzk_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pzkview/console.h"
#include "pzkview/failure_reason.h"

std::optional<PzkInput> read_pzk(const char* path)
{
    errno = 0;
    const bool standard_input = path == STANDARD_STREAM;
    const InputFile file(standard_input ? open_standard_input() : open_input_file(path));
    if (!file) {
        const int error = errno; // before the message's calls can change it
        // A folder named "-" has nothing to do with a closed standard input.
        const char* const reason = standard_input ? std::strerror(error) : open_failure_reason(path, error);
        write_standard_error({"pzkview: cannot open '", path, "': ", reason, "\n"});
        return std::nullopt;
    }
    // One byte more than a pzk file tells a longer file from an exact one
    // without reading the rest of it.
    std::array<std::uint8_t, PZK_FILE_BYTES + 1> bytes;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) != 0) {
        const int error = errno; // before the message's calls can change it
        write_standard_error({"pzkview: cannot read '", path, "': ", std::strerror(error), "\n"});
        return std::nullopt;
    }
    const Decimal exactly = decimal(PZK_FILE_BYTES);
    if (got > PZK_FILE_BYTES) {
        write_standard_error({"pzkview: '", path, "' is not a pzk file: it holds more than ", text_of(exactly),
                              " bytes, a pzk file exactly ", text_of(exactly), "\n"});
        return std::nullopt;
    }
    if (got < PZK_FILE_BYTES) {
        write_standard_error({"pzkview: '", path, "' is not a pzk file: it holds ", text_of(decimal(got)),
                              " bytes, a pzk file exactly ", text_of(exactly), "\n"});
        return std::nullopt;
    }
    PzkInput input{{}, file_identity(file.get())};
    std::copy_n(bytes.begin(), PZK_FILE_BYTES, input.grid.begin());
    return input;
}
