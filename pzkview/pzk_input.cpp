#include "pzkview/pzk_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/input.h"
#include "pzkview/console.h"
#include "pzkview/failure_reason.h"

std::optional<PzkInput> read_pzk(const char* path)
{
    errno = 0;
    const bool standard_input = path == STANDARD_STREAM;
    const std::optional<InputFile> file = standard_input ? open_standard_input() : open_input_file(path);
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
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::optional<std::size_t> part =
            read_input(*file, bytes.data() + got, bytes.size() - got, static_cast<std::int64_t>(got));
        if (!part) {
            const int error = errno; // before the message's calls can change it
            write_standard_error({"pzkview: cannot read '", path, "': ", std::strerror(error), "\n"});
            return std::nullopt;
        }
        if (*part == 0) {
            break;
        }
        got += *part;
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
    PzkInput input{{}, file->identity};
    std::copy_n(bytes.begin(), PZK_FILE_BYTES, input.grid.begin());
    return input;
}
