#include <cerrno>
#include <cstdint>
#include <string_view>

#include <windows.h>

#include "platform/handles_win32.h"
#include "platform/output.h"
#include "platform/paths.h"
#include "platform/stops.h"

namespace {

// True for a full path into a drive, a volume or a network share, or under
// Wine into its Linux folders (\\?\unix\...); false for a pipe, a mail slot
// or another device, which are never opened to be looked at: opening a pipe
// takes one of its connections, and a device may act on an open.
bool is_disk_path(std::wstring_view path)
{
    const auto starts_with = [](std::wstring_view text, std::wstring_view start) {
        return text.size() >= start.size() &&
               CompareStringOrdinal(text.data(), static_cast<int>(start.size()), start.data(),
                                    static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
    };
    const auto is_separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const auto is_drive = [&](std::wstring_view rest) {
        return rest.size() >= 3 && ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z')) &&
               rest[1] == L':' && is_separator(rest[2]);
    };
    // server\share\..., the share being neither a pipe's nor a mail slot's.
    const auto is_share = [&](std::wstring_view rest) {
        const std::size_t server_end = rest.find_first_of(L"\\/");
        if (server_end == 0 || server_end == std::wstring_view::npos) {
            return false;
        }
        const std::wstring_view share = rest.substr(server_end + 1);
        const std::size_t share_end = share.find_first_of(L"\\/");
        return share_end != 0 && share_end != std::wstring_view::npos &&
               !(share_end == 4 && starts_with(share, L"pipe")) && !(share_end == 8 && starts_with(share, L"mailslot"));
    };
    for (const std::wstring_view device : {std::wstring_view(LR"(\\?\)"), std::wstring_view(LR"(\\.\)")}) {
        if (path.starts_with(device)) {
            const std::wstring_view rest = path.substr(device.size());
            if (starts_with(rest, L"UNC\\")) {
                return is_share(rest.substr(4));
            }
            return is_drive(rest) || starts_with(rest, L"Volume{") ||
                   (running_under_wine() && starts_with(rest, L"unix\\"));
        }
    }
    if (path.starts_with(LR"(\\)")) {
        return is_share(path.substr(2));
    }
    return is_drive(path);
}

// A file made behind a symbolic link is removed under its own name, which is
// kept whole: in UTF-8, which holds any name. Where the system gives no such
// name (Wine gives none longer than 260 characters), the path leads to it. A
// name that does not fit leaves the file to the path's check alone.
void keep_removal_path(OutputHandle& output, HANDLE handle, const char* path)
{
    std::optional<WidePath> name = output.created ? final_path_of(handle) : std::nullopt;
    if (!name) {
        name = typed(path);
    }
    if (!name || !utf8_into(name->view(), output.removal_path, sizeof output.removal_path)) {
        output.removal_path[0] = '\0';
    }
}

} // namespace

std::optional<OutputHandle> open_output_file(const char* path, int& error)
{
    for (;;) {
        // OPEN_ALWAYS creates a missing file and truncates none, and says
        // which it did. DELETE lets the handle remove exactly its own file;
        // a file that another program holds without sharing that, or a
        // device that does not take it, is opened for writing alone.
        OutputHandle output;
        output.can_remove = true;
        // A stop at any moment after the file exists must find it armed; the
        // wait for a busy pipe below is left to stops.
        hold_stops();
        auto* handle =
            CreateFileA(path, GENERIC_WRITE | DELETE, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD outcome = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && (outcome == ERROR_SHARING_VIOLATION || outcome == ERROR_ACCESS_DENIED)) {
            output.can_remove = false;
            handle = CreateFileA(path, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            outcome = GetLastError();
        }
        if (handle == INVALID_HANDLE_VALUE) {
            release_stops();
            // Every instance of the named pipe has its client: wait for a
            // free one, which another client may still take first.
            if (outcome == ERROR_PIPE_BUSY && WaitNamedPipeA(path, NMPWAIT_WAIT_FOREVER) != 0) {
                continue;
            }
            error = errno_of(outcome == ERROR_PIPE_BUSY ? GetLastError() : outcome);
            return std::nullopt;
        }
        // A named pipe or a device is opened as it is, and only here: this is
        // the pipe's connection.
        output.system = system_of(handle);
        output.regular = GetFileType(handle) == FILE_TYPE_DISK;
        output.takes_turns = output.regular;
        output.keeps_bytes = output.regular;
        output.created = output.regular && outcome != ERROR_ALREADY_EXISTS;
        output.identity = identity_of(handle);
        keep_removal_path(output, handle, path);
        // The lock's handle, which a run cannot do without: nothing is
        // written without it, and a file this open made goes again.
        auto* const lock_handle = duplicate_of(handle);
        if (lock_handle == nullptr) {
            error = errno_of(GetLastError());
            if (output.created) {
                static_cast<void>(remove_file(output, handle));
            }
            CloseHandle(handle);
            release_stops();
            return std::nullopt;
        }
        output.lock = system_of(lock_handle);
        if (output.created) {
            remove_output_on_stop(&output);
        }
        release_stops();
        return output;
    }
}

std::optional<OutputHandle> open_standard_output_file(int& error)
{
    // A handle of its own, so that closing it leaves standard output open; it
    // shares standard output's position. The bytes go out through WriteFile,
    // which no text mode of the C runtime comes between.
    auto* const standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (standard_output == nullptr || standard_output == INVALID_HANDLE_VALUE) {
        error = EBADF;
        return std::nullopt;
    }
    auto* const own = duplicate_of(standard_output);
    auto* const lock_handle = own == nullptr ? nullptr : duplicate_of(own);
    if (lock_handle == nullptr) {
        error = errno_of(GetLastError());
        if (own != nullptr) {
            CloseHandle(own);
        }
        return std::nullopt;
    }
    OutputHandle output;
    output.system = system_of(own);
    output.lock = system_of(lock_handle);
    output.keeps_bytes = GetFileType(own) == FILE_TYPE_DISK;
    output.identity = identity_of(own);
    return output;
}

void lock_output_file(OutputHandle& output)
{
    // The lock is held through a handle of its own on the same open file, so
    // that it outlasts the close of the output, and a failed close can still
    // empty the file through it. Another holder keeps it 2 s at most for
    // this run, which then goes on without its turn, its checks as ever.
    if (output.takes_turns) {
        static_cast<void>(wait_for_lock(handle_of(output.lock)));
    }
}

void release_output_lock(OutputHandle& output)
{
    if (output.lock != -1) {
        note_own_lock(false);
        CloseHandle(handle_of(output.lock));
        output.lock = -1;
    }
}

bool path_names_output(const char* path, const OutputHandle& output)
{
    const std::optional<WidePath> name = typed(path);
    return name && names_file(name->c_str(), true, handle_of(output.system));
}

bool truncate_output_file(const OutputHandle& output, int& error)
{
    auto* const handle = handle_of(output.system != -1 ? output.system : output.lock);
    if (SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(handle) == 0) {
        error = errno_of(GetLastError());
        return false;
    }
    return true;
}

namespace {

// A write into standard output's file on disk that failed after `written`
// bytes (a full disk) is taken back: the file is cut to where the write
// began, and its position put there, so that what follows in the shell's
// redirection lines up. Only while the file ends where the write ended: a
// byte beyond it is another writer's, which stays.
void take_back(HANDLE handle, std::uint64_t written)
{
    LARGE_INTEGER end{};
    LARGE_INTEGER size{};
    if (SetFilePointerEx(handle, LARGE_INTEGER{}, &end, FILE_CURRENT) == 0 || GetFileSizeEx(handle, &size) == 0 ||
        size.QuadPart != end.QuadPart || static_cast<std::uint64_t>(end.QuadPart) < written) {
        return;
    }
    LARGE_INTEGER start{};
    start.QuadPart = end.QuadPart - static_cast<LONGLONG>(written);
    if (SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0) {
        static_cast<void>(SetEndOfFile(handle));
    }
}

} // namespace

bool write_output_file(const OutputHandle& output, const std::uint8_t* bytes, std::size_t size, int& error)
{
    auto* const handle = handle_of(output.system);
    std::uint64_t taken = 0;
    while (size > 0) {
        const DWORD part = size < MAXDWORD ? static_cast<DWORD>(size) : MAXDWORD;
        DWORD written = 0;
        if (WriteFile(handle, bytes, part, &written, nullptr) == 0 || written == 0) {
            error = written == 0 && GetLastError() == ERROR_SUCCESS ? EIO : errno_of(GetLastError());
            // A file the run empties and removes needs no taking back.
            if (!output.regular && output.keeps_bytes && taken + written > 0) {
                take_back(handle, taken + written);
            }
            return false;
        }
        bytes += written;
        size -= written;
        taken += written;
    }
    return true;
}

bool close_output_file(OutputHandle& output, int& error)
{
    const BOOL closed = CloseHandle(handle_of(output.system));
    output.system = -1;
    if (closed == 0) {
        error = errno_of(GetLastError());
        return false;
    }
    return true;
}

bool output_file_is_empty(const OutputHandle& output)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_of(output.system != -1 ? output.system : output.lock), &size) != 0 &&
           size.QuadPart == 0;
}

Removal remove_output_file(const OutputHandle& output)
{
    return remove_file(output, handle_of(output.lock != -1 ? output.lock : output.system));
}

bool names_standard_output(const char* path)
{
    auto* const standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (standard_output == INVALID_HANDLE_VALUE || standard_output == nullptr) {
        return false;
    }
    const std::optional<PathText> full_path = resolve_full_path(path);
    if (!full_path) {
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(standard_output, &mode) != 0) {
        // A console has no file identity: it goes by its device names.
        return lstrcmpiA(full_path->c_str(), R"(\\.\CON)") == 0 || lstrcmpiA(full_path->c_str(), R"(\\.\CONOUT$)") == 0;
    }
    // Any spelling of the file, told by what it opens: another case, \\?\ or
    // \\.\, a linked folder on the way. Only a file on disk is looked for.
    const std::optional<WidePath> full = typed(full_path->c_str());
    if (!full || GetFileType(standard_output) != FILE_TYPE_DISK || !is_disk_path(full->view())) {
        return false;
    }
    return names_file(full->c_str(), true, standard_output);
}
