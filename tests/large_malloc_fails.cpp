// Preloaded into pzkview by a fault test: malloc refuses every request of a
// mebibyte or more, as when memory has run out, and serves the smaller ones
// from the C library as usual. ZUBRIK_MALLOC_MOST, where a test sets it, is
// the largest request served instead.

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// Read at the first request, before which the loader may already ask for
// memory; getenv and strtoull ask for none.
std::size_t most_served()
{
    static bool read = false;
    static std::size_t most = (std::size_t{1} << 20) - 1;
    if (!read) {
        read = true;
        if (const char* set = std::getenv("ZUBRIK_MALLOC_MOST")) {
            most = static_cast<std::size_t>(std::strtoull(set, nullptr, 10));
        }
    }
    return most;
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    if (size > most_served()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
