#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "convert/pzk.h"
#include "platform/file_identity.h"

struct PzkInput {
    std::array<std::uint8_t, PZK_FILE_BYTES> grid;
    std::optional<FileIdentity> identity; // none where the platform gives none, as for a pipe
};

// Reads the whole pzk file at path, or standard input for "-". Its size is
// judged by the bytes read, not by what the file system says, so a pipe works
// too. None, after a one-line message on standard error, when it does not
// open, cannot be read, or does not hold exactly PZK_FILE_BYTES bytes.
std::optional<PzkInput> read_pzk(const char* path);
