#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

// Memory from malloc, given back when its owner goes. The programs allocate
// nothing through the C++ library, so that they need none of its run time.
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using HeapPointer = std::unique_ptr<T, FreeMemory>;
using HeapBytes = HeapPointer<std::uint8_t[]>;

// Uninitialised room for a T, a type that lives in malloc's memory as it is;
// null when memory runs out.
template <typename T>
HeapPointer<T> allocate()
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    return HeapPointer<T>(static_cast<T*>(std::malloc(sizeof(T))));
}

// Uninitialised room for `count` T, a type as above; null when memory runs out
// or the room would not fit a size_t.
template <typename T>
HeapPointer<T[]> allocate_array(std::size_t count)
{
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (count > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    return HeapPointer<T[]>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

// `size` uninitialised bytes; null when memory runs out.
inline HeapBytes allocate_bytes(std::size_t size)
{
    return HeapBytes(static_cast<std::uint8_t*>(std::malloc(size)));
}
