#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "convert/pzk.h"
#include "convert/streams.h"
#include "platform/platform.h"

// The pzk file at a path, as the conversion's output. Creating it opens the
// path once, without truncating it, and refuses the handle when it is the input
// itself. The writes are collected in memory; the flush writes them whole and
// closes the file. Until then the path keeps what it held and a pipe or device
// has received nothing. Destroyed after a failure (keep still false), it
// removes an ordinary file's name: a symbolic link goes, its target stays; a
// device or pipe stays.
struct OutputFile {
    const char* path;
    std::optional<FileIdentity> input_identity;
    std::FILE* file = nullptr;
    bool regular = false;
    std::uint8_t grid[PZK_FILE_BYTES] = {};
    std::size_t collected = 0;
    bool keep = false;

    OutputFile(const char* output_path, std::optional<FileIdentity> identity);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

OutputTarget output_file_target(OutputFile& output);

// Writes `size` bytes at the start of an output opened for writing without
// emptying it (open_output_file, or fopen in append mode), in one unbuffered
// write, and closes it; true only when the write and the close both
// succeeded. An ordinary file is cut to 0 bytes first, and again when the
// write fails, so that no part of the bytes stays in it. The file is closed
// whatever happens.
bool write_whole_and_close(std::FILE* file, bool regular, const std::uint8_t* bytes, std::size_t size);
