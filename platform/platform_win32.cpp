#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// FileIdInfo, unlike GetFileInformationByHandle, also answers for a standard
// output that Wine's host shell redirected into a file, and holds ReFS's
// 128-bit ids. Windows 7 has only the older call, which every handle of a
// run then goes by alike.
std::optional<FileIdentity> identity_of(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILE_ID_INFO info;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info) != 0) {
        std::uint64_t index[2];
        static_assert(sizeof index == sizeof info.FileId.Identifier);
        std::memcpy(index, info.FileId.Identifier, sizeof index);
        return FileIdentity{info.VolumeSerialNumber, index[0], index[1]};
    }
    BY_HANDLE_FILE_INFORMATION older;
    if (GetFileInformationByHandle(handle, &older) == 0) {
        return std::nullopt;
    }
    return FileIdentity{older.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(older.nFileIndexHigh) << 32) | older.nFileIndexLow, 0};
}

bool is_regular_file(std::FILE* file)
{
    return GetFileType(handle_of(file)) == FILE_TYPE_DISK;
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A second handle of this process on the same open file, with the same
// access; none when the system gives none.
HANDLE duplicate_of(HANDLE handle)
{
    HANDLE duplicate = nullptr;
    auto* const process = GetCurrentProcess();
    return DuplicateHandle(process, handle, process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0 ? duplicate
                                                                                                       : nullptr;
}

HANDLE handle_of(std::intptr_t system)
{
    return reinterpret_cast<HANDLE>(system); // NOLINT(performance-no-int-to-ptr)
}

// The errno value that the C runtime gives the system errors of opening,
// writing and closing a file, for the messages that name the cause.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EINVAL;
    }
}

// A handle for looking at what a name is now, without reading or writing it
// and without following a link when `follow` is false; it takes no pipe's
// connection, as only disk paths are looked at.
HANDLE look_at(const char* path, bool follow)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileA(path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<FileIdentity> identity_at(const char* path, bool follow)
{
    auto* const handle = look_at(path, follow);
    const std::optional<FileIdentity> identity = identity_of(handle);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return identity;
}

// The name a handle's file has now, in a form that opens it again.
std::optional<std::string> final_path_of(HANDLE handle)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// FileDispositionInfoEx, which mingw-w64's headers declare only for a
// version number no build can have.
constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Removes the handle's file from its folder at once, though other handles
// keep it open, where the file system can (Windows 10 on NTFS).
bool remove_name_now(HANDLE handle)
{
    FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    return SetFileInformationByHandle(handle, FILE_DISPOSITION_INFO_EX_CLASS, &disposition, sizeof disposition) != 0;
}

// Elsewhere, and under Wine, the file goes only with its last handle and
// keeps its name until then, where another run would find it and write into
// it in vain: so it also moves aside, in its folder, to a name of this
// process's. The name at the path is free at once either way.
bool remove_when_closed(HANDLE handle, const std::string& path)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) == 0) {
        return false;
    }
    const std::size_t separator = path.find_last_of("\\/");
    const std::string aside = path.substr(separator == std::string::npos ? 0 : separator + 1) + "." +
                              std::to_string(GetCurrentProcessId()) + ".removed";
    const int length = MultiByteToWideChar(CP_ACP, 0, aside.c_str(), -1, nullptr, 0);
    if (length <= 1) {
        return true;
    }
    // FILE_RENAME_INFO ends in the name: a name without a folder renames the
    // file in its own folder.
    const std::size_t name_bytes = (static_cast<std::size_t>(length) - 1) * sizeof(WCHAR);
    std::vector<std::uint8_t> storage(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    MultiByteToWideChar(CP_ACP, 0, aside.c_str(), -1, rename->FileName, length);
    // Not moved aside, the file still goes with its last handle.
    static_cast<void>(SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(storage.size())));
    return true;
}

// Byte range of the lock: far past any data, since a Windows lock binds every
// reader and writer of the bytes it covers.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

bool lock(HANDLE handle)
{
    OVERLAPPED place{};
    place.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != 0;
}

// Removes the output's file when its removal path still names it: by the
// output's own handle where it may, which removes exactly that file once its
// last handle closes; else by name.
Removal remove_file(const OutputHandle& output, HANDLE own)
{
    if (identity_at(output.removal_path.c_str(), false) != output.identity) {
        return Removal::not_the_file;
    }
    if (output.can_remove && own != INVALID_HANDLE_VALUE) {
        return remove_name_now(own) || remove_when_closed(own, output.removal_path) ? Removal::removed
                                                                                    : Removal::refused;
    }
    return DeleteFileA(output.removal_path.c_str()) != 0 ? Removal::removed : Removal::refused;
}

// What a stop removes, kept and read under the stop section.
struct StopRemoval {
    bool armed = false;
    OutputHandle output;
};

// Held by the last step and by a stop's handler, whose thread runs beside the
// main one: one waits for the other. It may be entered again by its holder.
struct StopSection {
    CRITICAL_SECTION section;
    StopRemoval removal;
    StopSection() { InitializeCriticalSection(&section); }
    StopSection(const StopSection&) = delete;
    StopSection& operator=(const StopSection&) = delete;
    ~StopSection() { DeleteCriticalSection(&section); }
};

StopSection& stop_section()
{
    static StopSection section;
    return section;
}

BOOL WINAPI on_console_stop(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    StopSection& stops = stop_section();
    EnterCriticalSection(&stops.section);
    if (stops.removal.armed) {
        auto* const handle = handle_of(stops.removal.output.system);
        LARGE_INTEGER size{};
        // Waits for another run's last step into the same file.
        if (lock(handle) && GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0) {
            static_cast<void>(remove_file(stops.removal.output, handle));
        }
    }
    // As Windows ends a program that has no handler of its own. Nothing else
    // runs in the process: its last step waits above, and its handles, the
    // file's last among them, close with it.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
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

std::FILE* open_standard_input()
{
    // A descriptor of its own, so that closing the stream leaves standard
    // input open.
    const int descriptor = _dup(_fileno(stdin));
    if (descriptor < 0) {
        return nullptr;
    }
    _setmode(descriptor, _O_BINARY);
    std::FILE* file = _fdopen(descriptor, "rb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

std::optional<FileIdentity> file_identity(std::FILE* file)
{
    return identity_of(handle_of(file));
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

bool is_directory(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<OutputHandle> open_output_file(const char* path, int& error)
{
    for (;;) {
        // OPEN_ALWAYS creates a missing file and truncates none, and says
        // which it did. DELETE lets the handle remove exactly its own file;
        // a file that another program holds without sharing that, or a
        // device that does not take it, is opened for writing alone.
        OutputHandle output;
        output.can_remove = true;
        auto* handle =
            CreateFileA(path, GENERIC_WRITE | DELETE, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD outcome = GetLastError();
        if (handle == INVALID_HANDLE_VALUE && (outcome == ERROR_SHARING_VIOLATION || outcome == ERROR_ACCESS_DENIED)) {
            output.can_remove = false;
            handle = CreateFileA(path, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            outcome = GetLastError();
        }
        if (handle == INVALID_HANDLE_VALUE && outcome == ERROR_PIPE_BUSY) {
            // Every instance of the named pipe has its client: wait for a
            // free one, which another client may still take first.
            if (WaitNamedPipeA(path, NMPWAIT_WAIT_FOREVER) != 0) {
                continue;
            }
            outcome = GetLastError();
        }
        if (handle == INVALID_HANDLE_VALUE) {
            error = errno_of(outcome);
            return std::nullopt;
        }
        // A named pipe or a device is opened as it is, and only here: this is
        // the pipe's connection.
        output.system = reinterpret_cast<std::intptr_t>(handle);
        output.regular = GetFileType(handle) == FILE_TYPE_DISK;
        output.created = output.regular && outcome != ERROR_ALREADY_EXISTS;
        output.identity = identity_of(handle);
        // A file made behind a symbolic link is removed under its own name.
        const std::optional<std::string> final_path = output.created ? final_path_of(handle) : std::nullopt;
        output.removal_path = final_path ? *final_path : std::string(path);
        output.takes_turns = output.regular;
        if (output.created) {
            remove_output_on_stop(&output);
        }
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
    if (own == nullptr) {
        error = errno_of(GetLastError());
        return std::nullopt;
    }
    OutputHandle output;
    output.system = reinterpret_cast<std::intptr_t>(own);
    output.identity = identity_of(own);
    return output;
}

void lock_output_file(OutputHandle& output)
{
    // A handle of its own on the same open file, so that the lock outlasts
    // the close of the output and covers a removal after a failed close.
    auto* const lock_handle = duplicate_of(handle_of(output.system));
    if (lock_handle == nullptr) {
        return;
    }
    if (!lock(lock_handle)) {
        CloseHandle(lock_handle);
        return;
    }
    output.lock = reinterpret_cast<std::intptr_t>(lock_handle);
}

void release_output_lock(OutputHandle& output)
{
    if (output.lock != -1) {
        CloseHandle(handle_of(output.lock));
        output.lock = -1;
    }
}

bool path_names_output(const char* path, const OutputHandle& output)
{
    return identity_at(path, true) == output.identity;
}

bool truncate_output_file(const OutputHandle& output, int& error)
{
    auto* const handle = handle_of(output.system);
    if (SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(handle) == 0) {
        error = errno_of(GetLastError());
        return false;
    }
    return true;
}

bool write_output_file(const OutputHandle& output, const std::uint8_t* bytes, std::size_t size, int& error)
{
    while (size > 0) {
        const DWORD part = size < MAXDWORD ? static_cast<DWORD>(size) : MAXDWORD;
        DWORD written = 0;
        if (WriteFile(handle_of(output.system), bytes, part, &written, nullptr) == 0 || written == 0) {
            error = written == 0 && GetLastError() == ERROR_SUCCESS ? EIO : errno_of(GetLastError());
            return false;
        }
        bytes += written;
        size -= written;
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

Removal remove_output_file(const OutputHandle& output)
{
    return remove_file(output, handle_of(output.lock != -1 ? output.lock : output.system));
}

// Windows has no signal for a pipe without a reader or a file size limit:
// such a write fails by itself.
void set_up_signals()
{
    // A program started with Ctrl-C ignored gets no call for it.
    stop_section();
    SetConsoleCtrlHandler(on_console_stop, TRUE);
}

void remove_output_on_stop(const OutputHandle* output)
{
    StopSection& stops = stop_section();
    EnterCriticalSection(&stops.section);
    stops.removal.armed = output != nullptr && output->regular && output->created && output->identity;
    if (stops.removal.armed) {
        stops.removal.output = *output;
    }
    LeaveCriticalSection(&stops.section);
}

void hold_stops()
{
    EnterCriticalSection(&stop_section().section);
}

void release_stops()
{
    LeaveCriticalSection(&stop_section().section);
}

bool names_standard_output(const char* path)
{
    auto* const standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (standard_output == INVALID_HANDLE_VALUE || standard_output == nullptr) {
        return false;
    }
    const std::optional<std::string> full_path = resolve_full_path(path);
    if (!full_path) {
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(standard_output, &mode) != 0) {
        // A console has no file identity: it goes by its device names.
        return lstrcmpiA(full_path->c_str(), R"(\\.\CON)") == 0 || lstrcmpiA(full_path->c_str(), R"(\\.\CONOUT$)") == 0;
    }
    // Other devices and named pipes are not looked at: opening a pipe would
    // take its connection.
    if (full_path->starts_with(R"(\\.\)") || full_path->starts_with(R"(\\?\)")) {
        return false;
    }
    const std::optional<FileIdentity> identity = identity_of(standard_output);
    return identity && identity_at(path, true) == identity;
}

bool output_file_is_empty(const OutputHandle& output)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_of(output.system != -1 ? output.system : output.lock), &size) != 0 &&
           size.QuadPart == 0;
}
