/*
 * Serves reads at rising offsets from an input that may be unable to seek. Bytes within kept come
 * from memory; past them, read_at has move_to seek or read through the gap, then reads straight
 * into the caller's buffer. position must match where the input stands, so it advances only after
 * a seek or a full read.
 */
#include "convert/forward_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves the input on to `offset`, which is at or beyond its position.
bool move_to(ForwardReader& reader, std::int64_t offset)
{
    const InputStream& input = *reader.input;
    if (input.size) {
        if (offset > *input.size) {
            return false;
        }
        input.seek(input.context, offset);
        reader.position = offset;
        return true;
    }
    // The gap is read into scratch and dropped, chunk by chunk. scratch must not be empty, or the
    // position would never move.
    while (reader.position < offset) {
        const auto chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(offset - reader.position, std::ssize(reader.scratch)));
        if (input.read(input.context, reader.scratch.data(), 1, chunk) != chunk) {
            return false;
        }
        reader.position += static_cast<std::int64_t>(chunk);
    }
    return true;
}

} // namespace

ForwardReader forward_reader(const InputStream& input, std::span<const std::uint8_t> kept,
                             std::span<std::uint8_t> scratch)
{
    // The input must already stand right behind the kept bytes, and must outlive the reader, which
    // stores its address.
    return ForwardReader{&input, kept, scratch, std::ssize(kept)};
}

bool read_at(ForwardReader& reader, std::int64_t offset, std::uint8_t* into, std::size_t count)
{
    // With 54 bytes kept, a read of 10 at offset 50 copies 4 here and leaves 6 to read at 54.
    if (offset < std::ssize(reader.kept)) {
        const auto from_kept = static_cast<std::size_t>(
            std::min<std::int64_t>(std::ssize(reader.kept) - offset, static_cast<std::int64_t>(count)));
        std::memcpy(into, reader.kept.data() + offset, from_kept);
        into += from_kept;
        count -= from_kept;
        offset += static_cast<std::int64_t>(from_kept);
    }
    if (count == 0) {
        return true;
    }
    const InputStream& input = *reader.input;
    if (!move_to(reader, offset) || input.read(input.context, into, 1, count) != count) {
        return false;
    }
    reader.position += static_cast<std::int64_t>(count);
    return true;
}

// Without a known size this consumes the input up to end, so those bytes cannot be read afterwards
// unless they are kept.
bool reach(ForwardReader& reader, std::int64_t end)
{
    if (end <= reader.position) {
        return true;
    }
    // An input that can seek knows its size; one that cannot is read through.
    return reader.input->size ? end <= *reader.input->size : move_to(reader, end);
}
