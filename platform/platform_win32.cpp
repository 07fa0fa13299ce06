#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/platform.h"

// Words on the command line reach main as typed: the C runtime expands no
// wildcards.
extern "C" {
int _dowildcard = 0;
}

namespace {

bool is_backslash_or_slash(char c)
{
    return c == '\\' || c == '/';
}

bool is_acp_lead_byte(unsigned char c)
{
    return IsDBCSLeadByte(c) != 0;
}

HANDLE handle_of(std::FILE* file)
{
    // The C runtime hands its handles out as integers.
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); // NOLINT(performance-no-int-to-ptr)
}

std::optional<FileIdentity> identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<std::string> resolve_full_path(const char* path)
{
    char full[MAX_PATH];
    const DWORD length =
        path[0] == '\0' ? GetCurrentDirectoryA(MAX_PATH, full) : GetFullPathNameA(path, MAX_PATH, full, nullptr);
    // A length of MAX_PATH or more is the room the path would have needed.
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    return std::string(full, length);
}

PathRules platform_path_rules()
{
    return PathRules{is_backslash_or_slash, is_acp_lead_byte, true};
}

std::FILE* open_input_file(const char* path)
{
    // A named pipe whose instances are all taken refuses at once: wait for
    // one to come free, as a FIFO waits for its writer, and try again, as
    // another client may take it first. The C runtime's open leaves the
    // system's error of its CreateFile, and sets errno, which pzkview shows.
    std::FILE* file = nullptr;
    do {
        file = std::fopen(path, "rb");
    } while (file == nullptr && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeA(path, NMPWAIT_WAIT_FOREVER) != 0);
    return file;
}

std::optional<FileIdentity> file_identity(std::FILE* file)
{
    return identity_of(handle_of(file));
}

bool is_regular_file(std::FILE* file)
{
    return GetFileType(handle_of(file)) == FILE_TYPE_DISK;
}

std::optional<std::int64_t> file_size(std::FILE* file)
{
    LARGE_INTEGER size;
    if (!is_regular_file(file) || GetFileSizeEx(handle_of(file), &size) == 0) {
        return std::nullopt;
    }
    return size.QuadPart;
}

void seek_file(std::FILE* file, std::int64_t offset)
{
    _fseeki64(file, offset, SEEK_SET);
}

std::FILE* open_output_file(const char* path)
{
    // OPEN_ALWAYS creates a missing file and truncates none. A named pipe or a
    // device is opened as it is, and only here: this is the pipe's connection.
    auto* const handle =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
    }
    return file;
}

bool truncate_file(std::FILE* file)
{
    return _chsize_s(_fileno(file), 0) == 0;
}

// Windows has no signal for these: such a write fails by itself.
void ignore_write_signals()
{
}
