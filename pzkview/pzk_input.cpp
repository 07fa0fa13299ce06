#include "pzkview/pzk_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pzkview/failure_reason.h"

std::optional<PzkInput> read_pzk(const char* path)
{
    errno = 0;
    const InputFile file(open_input_file(path));
    if (!file) {
        std::fprintf(stderr, "pzkview: cannot open '%s': %s\n", path, open_failure_reason(path, errno).c_str());
        return std::nullopt;
    }
    // One byte more than a pzk file tells a longer file from an exact one
    // without reading the rest of it.
    std::array<std::uint8_t, PZK_FILE_BYTES + 1> bytes;
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) != 0) {
        std::fprintf(stderr, "pzkview: cannot read '%s': %s\n", path, std::strerror(errno));
        return std::nullopt;
    }
    if (got > PZK_FILE_BYTES) {
        std::fprintf(stderr, "pzkview: '%s' is not a pzk file: it holds more than %u bytes, a pzk file exactly %u\n",
                     path, static_cast<unsigned>(PZK_FILE_BYTES), static_cast<unsigned>(PZK_FILE_BYTES));
        return std::nullopt;
    }
    if (got < PZK_FILE_BYTES) {
        std::fprintf(stderr, "pzkview: '%s' is not a pzk file: it holds %u bytes, a pzk file exactly %u\n", path,
                     static_cast<unsigned>(got), static_cast<unsigned>(PZK_FILE_BYTES));
        return std::nullopt;
    }
    PzkInput input{{}, file_identity(file.get())};
    std::copy_n(bytes.begin(), PZK_FILE_BYTES, input.grid.begin());
    return input;
}
