// Preloaded into pzkview by a fault test: malloc refuses every request of a
// mebibyte or more, as when memory has run out, and serves the smaller ones
// from the C library as usual.

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size)
{
    if (size >= std::size_t{1} << 20) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
