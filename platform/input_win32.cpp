#include <cerrno>

#include <windows.h>

#include "platform/handles_win32.h"
#include "platform/input.h"

namespace {

// The input at `handle`, which it owns from here on.
std::optional<InputFile> described_input(HANDLE handle, bool forward)
{
    InputFile file;
    file.system = system_of(handle);
    file.identity = identity_of(handle);
    LARGE_INTEGER size{};
    // A file that reports no bytes is read forward, as a pipe is.
    if (!forward && GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) != 0 && size.QuadPart > 0) {
        file.size = size.QuadPart;
    }
    return file;
}

} // namespace

InputFile::~InputFile()
{
    if (system != -1) {
        CloseHandle(handle_of(system));
    }
}

std::optional<InputFile> open_input_file(const char* path)
{
    for (;;) {
        auto* const handle =
            CreateFileA(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return described_input(handle, false);
        }
        const DWORD error = GetLastError();
        // A named pipe whose instances are all taken refuses at once: wait for
        // one to come free, as a FIFO waits for its writer, and try again, as
        // another client may take it first.
        if (error == ERROR_PIPE_BUSY && WaitNamedPipeA(path, NMPWAIT_WAIT_FOREVER) != 0) {
            continue;
        }
        errno = errno_of(error);
        return std::nullopt;
    }
}

std::optional<InputFile> open_standard_input()
{
    // A handle of its own, so that closing it leaves standard input open;
    // ReadFile passes the bytes as they are, in no text mode.
    auto* const standard_input = GetStdHandle(STD_INPUT_HANDLE);
    auto* const own =
        standard_input == nullptr || standard_input == INVALID_HANDLE_VALUE ? nullptr : duplicate_of(standard_input);
    if (own == nullptr) {
        errno = EBADF;
        return std::nullopt;
    }
    return described_input(own, true);
}

std::optional<std::size_t> read_input(const InputFile& file, std::uint8_t* into, std::size_t count, std::int64_t offset)
{
    const DWORD part = count < MAXDWORD ? static_cast<DWORD>(count) : MAXDWORD;
    DWORD got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    // An ordinary file is read where asked; anything else where it stands.
    if (ReadFile(handle_of(file.system), into, part, &got, file.size ? &at : nullptr) != 0) {
        return got;
    }
    const DWORD error = GetLastError();
    // The end of a file read at an offset, and of a pipe whose writer closed.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) {
        return 0;
    }
    errno = errno_of(error);
    return std::nullopt;
}
