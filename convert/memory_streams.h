#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/streams.h"

// A bitmap held in memory, read through the same seam as a file.
struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// Reads the bitmap as a file on disk: it can seek, and its size is known.
InputStream memory_input_stream(MemoryInput& input);

// Reads the bitmap as a pipe: forward once, its size unknown.
InputStream forward_memory_input_stream(MemoryInput& input);

// A pzk file collected in memory. Writes beyond the capacity are refused, as a
// full disk would refuse them; `written` counts every byte accepted.
struct MemoryOutput {
    static constexpr std::size_t CAPACITY = 1024;
    std::uint8_t bytes[CAPACITY] = {};
    std::size_t written = 0;
    bool created = false;
};

OutputTarget memory_output_target(MemoryOutput& output);
