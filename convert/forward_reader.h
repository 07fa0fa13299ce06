#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/streams.h"

// Reads an input in one pass, at offsets that only grow: what lies between is
// sought over where the input can seek and read through where it cannot, so
// a pipe gives the same bytes as a file. The input's first bytes, read
// before, stay at hand in `kept`, and requests that start among them are
// served from there.
struct ForwardReader {
    const InputStream* input;
    std::span<const std::uint8_t> kept; // bytes 0 to kept.size() of the input
    std::span<std::uint8_t> scratch;    // where bytes read through are dropped
    std::int64_t position;              // offset of the next byte the input gives
};

// A reader of `input` whose first kept.size() bytes were read into `kept`.
ForwardReader forward_reader(const InputStream& input, std::span<const std::uint8_t> kept,
                             std::span<std::uint8_t> scratch);

// Copies the `count` bytes at `offset` into `into`; false when the input ends
// first. The offset lies inside the kept bytes or at or beyond the end of the
// previous request.
bool read_at(ForwardReader& reader, std::int64_t offset, std::uint8_t* into, std::size_t count);

// True when the input holds at least `end` bytes.
bool reach(ForwardReader& reader, std::int64_t end);
