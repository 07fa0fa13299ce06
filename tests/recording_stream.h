#pragma once

#include <cstdint>
#include <vector>

#include "convert/streams.h"

// An output stream that keeps what it is given and, when told to, accepts only
// part of its k-th write (counting from 1), as a full disk would, or fails its
// flush, as a file whose close fails does.
struct RecordingStream {
    std::vector<std::uint8_t> bytes;
    int writes = 0;
    int short_write = 0;
    bool flush_fails = false;

    OutputStream stream() { return OutputStream{this, write, flush}; }

    static std::size_t write(void* context, const void* data, std::size_t size, std::size_t count)
    {
        auto& self = *static_cast<RecordingStream*>(context);
        ++self.writes;
        const std::size_t accepted = self.writes == self.short_write ? count - 1 : count;
        const auto* first = static_cast<const std::uint8_t*>(data);
        self.bytes.insert(self.bytes.end(), first, first + accepted * size);
        return accepted;
    }

    static bool flush(void* context) { return !static_cast<RecordingStream*>(context)->flush_fails; }
};
