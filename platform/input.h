#pragma once

// The files the tools read: only ever read, never written. CMake builds one
// of input_posix.cpp and input_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/file_identity.h"

// An open input, closed when it goes.
struct InputFile {
    std::intptr_t system = -1; // the descriptor, or the Windows handle
    std::optional<FileIdentity> identity;
    // Bytes in an ordinary file, which is read at the offsets asked for; none
    // for a pipe, a device, a socket or standard input, which are read
    // forward from where they stand, and none for an ordinary file that
    // reports no bytes, which may hold some all the same (/proc, some FUSE).
    std::optional<std::int64_t> size;

    InputFile() = default;
    InputFile(InputFile&& other) noexcept : system(other.system), identity(other.identity), size(other.size)
    {
        other.system = -1;
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    InputFile& operator=(InputFile&&) = delete;
    // Only ever read: its close can lose nothing.
    ~InputFile();
};

// Opens an existing file for reading. A directory does not open; a FIFO
// waits for its writer and a busy named pipe for a free instance, as for any
// program reading one. None on failure, with errno set to the cause.
std::optional<InputFile> open_input_file(const char* path);

// Standard input, for a tool told "-", through a handle of its own, in
// binary, read forward from where it stands. None, with errno set, when
// standard input is closed.
std::optional<InputFile> open_standard_input();

// Reads up to `count` bytes into `into`: at `offset` when the file has a
// size, else where the forward read stands. The bytes read, 0 at the end;
// none on a read error, with errno set.
std::optional<std::size_t> read_input(const InputFile& file, std::uint8_t* into, std::size_t count,
                                      std::int64_t offset);
