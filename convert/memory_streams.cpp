/*
 * Backs the input and output streams with memory: a span to read from and a fixed array to write
 * to. Each stream carries a pointer to the caller's MemoryInput or MemoryOutput as its context,
 * and the callbacks cast it back and advance its position or written count, so that object must
 * outlive the stream.
 */
#include "convert/memory_streams.h"

#include <cstring>

namespace {

std::size_t read_memory(void* context, void* buffer, std::size_t size, std::size_t count)
{
    auto& input = *static_cast<MemoryInput*>(context);
    if (size == 0 || count == 0) {
        return 0;
    }
    // The position must not exceed the size, or this unsigned difference wraps.
    const std::size_t left = input.bytes.size() - input.position;
    // Only whole items are copied: with 10 bytes left and items of 4, 2 are read and the position
    // moves by 8. Dividing avoids an overflow in size * count.
    const std::size_t items = left / size < count ? left / size : count;
    if (items == 0) {
        return 0; // an empty span may have no address to copy from
    }
    std::memcpy(buffer, input.bytes.data() + input.position, items * size);
    input.position += items * size;
    return items;
}

void seek_memory(void* context, std::int64_t offset)
{
    static_cast<MemoryInput*>(context)->position = static_cast<std::size_t>(offset);
}

std::size_t write_memory(void* context, const void* data, std::size_t size, std::size_t count)
{
    auto& output = *static_cast<MemoryOutput*>(context);
    if (size == 0 || count == 0) {
        return 0;
    }
    const std::size_t left = MemoryOutput::CAPACITY - output.written;
    const std::size_t items = left / size < count ? left / size : count;
    std::memcpy(output.bytes + output.written, data, items * size);
    output.written += items * size;
    return items;
}

bool flush_memory(void*)
{
    return true;
}

bool create_memory(void* context, OutputStream* stream)
{
    auto& output = *static_cast<MemoryOutput*>(context);
    output.created = true;
    // Creating again starts from an empty output.
    output.written = 0;
    *stream = OutputStream{&output, write_memory, flush_memory};
    return true;
}

} // namespace

InputStream memory_input_stream(MemoryInput& input)
{
    return InputStream{&input, read_memory, static_cast<std::int64_t>(input.bytes.size()), seek_memory};
}

InputStream forward_memory_input_stream(MemoryInput& input)
{
    return InputStream{&input, read_memory, std::nullopt, nullptr};
}

OutputTarget memory_output_target(MemoryOutput& output)
{
    return OutputTarget{&output, create_memory};
}
