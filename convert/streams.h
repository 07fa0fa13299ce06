#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The conversion reads and writes only through these seams, so the same job
// runs on files (the tool), on memory (fuzzer, benchmark) and on streams that
// fail on purpose (tests).

struct InputStream {
    void* context;
    // Item-counting read, as fread: the number of whole items that arrived.
    std::size_t (*read)(void* context, void* buffer, std::size_t size, std::size_t count);
    // Bytes in the input when it can seek (a file on disk, memory); none for
    // one that is read forward once (a pipe, a device, a socket), which the
    // job then reads through instead of seeking.
    std::optional<std::int64_t> size;
    // Moves to an offset from the start, at most the size; called only when
    // the size is known, and then the move cannot fail.
    void (*seek)(void* context, std::int64_t offset);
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
