#include "pzkview/console.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "platform/heap_memory.h"

namespace {

// Room on the stack for the usual message or the help; longer texts, with a
// long path in them, take memory from malloc.
constexpr std::size_t JOINED_ROOM = 2048;

// Writes the pieces to `stream` end to end with one fwrite, which an
// unbuffered standard error passes on as one write. With no memory to join a
// long text in, its pieces go out one after another.
bool write_joined(std::FILE* stream, std::initializer_list<std::string_view> pieces)
{
    if (pieces.size() == 1) {
        return std::fwrite(pieces.begin()->data(), 1, pieces.begin()->size(), stream) == pieces.begin()->size();
    }
    const std::size_t size =
        std::accumulate(pieces.begin(), pieces.end(), std::size_t{0},
                        [](std::size_t sum, std::string_view piece) { return sum + piece.size(); });
    std::array<char, JOINED_ROOM> room{};
    const HeapBytes heap = size > room.size() ? allocate_bytes(size) : nullptr;
    char* const joined = size <= room.size() ? room.data() : reinterpret_cast<char*>(heap.get());
    if (joined == nullptr) {
        return std::all_of(pieces.begin(), pieces.end(), [stream](std::string_view piece) {
            return std::fwrite(piece.data(), 1, piece.size(), stream) == piece.size();
        });
    }
    char* at = joined;
    for (const std::string_view piece : pieces) {
        at = std::copy(piece.begin(), piece.end(), at);
    }
    return std::fwrite(joined, 1, size, stream) == size;
}

} // namespace

bool write_standard_output(std::initializer_list<std::string_view> pieces)
{
    if (!write_joined(stdout, pieces) || std::fflush(stdout) != 0) {
        const int error = errno; // before the message's calls can change it
        write_standard_error({"pzkview: cannot write to standard output: ", std::strerror(error), "\n"});
        return false;
    }
    return true;
}

void write_standard_error(std::initializer_list<std::string_view> pieces)
{
    static_cast<void>(write_joined(stderr, pieces));
}

Decimal decimal(std::uint64_t value)
{
    Decimal number{};
    number.size = static_cast<std::size_t>(
        std::to_chars(number.digits.data(), number.digits.data() + number.digits.size(), value).ptr -
        number.digits.data());
    return number;
}
