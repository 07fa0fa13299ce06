#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/file_identity.h"

// Writes `bytes` to the file at output_path, whole or not at all, as
// convert/output_file.h says: refused, untouched, when it is the input file
// (input_identity) under any name or link; after a failure no file this run
// opened is left, while a device or pipe is written as it is and stays.
// "-" is standard output, written at its position and never emptied or
// removed. False, after a one-line message on standard error, on failure.
bool write_output_file(const char* output_path, std::span<const std::uint8_t> bytes, const char* input_path,
                       std::optional<FileIdentity> input_identity);
