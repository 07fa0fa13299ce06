#pragma once

#include <cstddef>
#include <cstdint>

// The conversion reads and writes only through these seams, so the same job
// runs on files (the tool), on memory (fuzzer, benchmark) and on streams that
// fail on purpose (tests).

struct InputStream {
    void* context;
    // Item-counting read, as fread: the number of whole items that arrived.
    std::size_t (*read)(void* context, void* buffer, std::size_t size, std::size_t count);
    // Moves to an offset from the start; false when it did not land there.
    bool (*seek)(void* context, std::int64_t offset);
    // Bytes in the stream, 0 when unknown: a stored row is read only when it
    // lies wholly inside this size.
    std::int64_t size;
};

struct OutputStream {
    void* context;
    // Item-counting write, as fwrite: the number of whole items accepted.
    std::size_t (*write)(void* context, const void* data, std::size_t size, std::size_t count);
    // The job's last call: hands everything written to its destination and
    // finishes it (a file is closed); false when any of that failed.
    bool (*flush)(void* context);
};

// Where the pzk file goes. create is called once, when the job reaches the
// point of creating its output; it fills in the stream, or returns false.
struct OutputTarget {
    void* context;
    bool (*create)(void* context, OutputStream* stream);
};
