#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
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

// Index of the last separator of a path in the ANSI code page, or npos: a
// double-byte character is stepped over whole, as its second byte may be
// 0x5C, a backslash's.
std::size_t last_separator_of(std::string_view path)
{
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); i += is_acp_lead_byte(path[i]) && i + 1 < path.size() ? 2 : 1) {
        if (is_backslash_or_slash(path[i])) {
            found = i;
        }
    }
    return found;
}

// True when the last component of a typed path is "." or "..", which name a
// folder: the full path drops them with that meaning.
bool ends_in_dot_component(std::string_view path)
{
    const std::size_t separator = last_separator_of(path);
    std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    // "C:." is the current folder of drive C:.
    if (separator == std::string_view::npos && path.size() >= 2 && !is_acp_lead_byte(path[0]) && path[1] == ':') {
        start = 2;
    }
    const std::string_view last = path.substr(start);
    return last == "." || last == "..";
}

// Text between the ANSI or UTF-8 code page and the UTF-16 of the system's
// wide functions, which hold every name a file system gives.
std::wstring wide_of(std::string_view text, UINT code_page)
{
    const int size = static_cast<int>(text.size());
    const int length = text.empty() ? 0 : MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (length > 0) {
        MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

std::string utf8_of(std::wstring_view text)
{
    const int size = static_cast<int>(text.size());
    const int length =
        text.empty() ? 0 : WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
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
    // A pipe whose reader has gone: closed, closing, or (a pipe of Wine's
    // host system) no longer connected.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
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
// and without following a link when `follow` is false.
HANDLE look_at(const std::wstring& path, bool follow)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<FileIdentity> identity_at(const std::wstring& path, bool follow)
{
    auto* const handle = look_at(path, follow);
    const std::optional<FileIdentity> identity = identity_of(handle);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    return identity;
}

// A path as typed, in the ANSI code page, as the system's ANSI functions read
// it.
std::wstring typed(const char* path)
{
    return wide_of(path, CP_ACP);
}

// A few tries, as the name may grow between two calls.
constexpr int FINAL_PATH_TRIES = 3;

// The name a handle's file has now, in full (\\?\...), through the wide
// function: its ANSI form loses every character outside the code page, and
// some systems' ANSI form never says how much room it needs.
std::optional<std::wstring> final_path_of(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < FINAL_PATH_TRIES; ++tries) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        // The room needed, its terminator included.
        path.resize(length);
    }
    return std::nullopt;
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

// Renames the handle's file to a full path, never over another file.
bool rename_to(HANDLE handle, const std::wstring& path)
{
    // FILE_RENAME_INFO ends in the name, which has no terminator.
    const std::size_t name_bytes = path.size() * sizeof(WCHAR);
    std::vector<std::uint8_t> storage(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, path.data(), name_bytes);
    return SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(storage.size())) != 0;
}

// Names a file moved aside may take, tried in turn, as one may be left over
// from an earlier process of the same id.
constexpr int ASIDE_NAMES = 4;

// The longest file name that every file system here takes: 255 UTF-16 units
// (NTFS, FAT32, exFAT) or, under Wine, 255 bytes of UTF-8 (ext4 and most
// others), which is never fewer units.
constexpr std::size_t LONGEST_NAME_BYTES = 255;

// `name` with `suffix`, the name cut at a whole character where both would
// not fit.
std::wstring name_with_suffix(std::wstring_view name, std::wstring_view suffix)
{
    const auto utf8_bytes = [](std::wstring_view text) { return utf8_of(text).size(); };
    const std::size_t room = LONGEST_NAME_BYTES - utf8_bytes(suffix);
    std::size_t kept = 0;
    std::size_t bytes = 0;
    while (kept < name.size()) {
        // A character outside the basic plane is a pair of units.
        const bool pair = name[kept] >= 0xD800 && name[kept] <= 0xDBFF && kept + 1 < name.size();
        const std::size_t units = pair ? 2 : 1;
        const std::size_t more = utf8_bytes(name.substr(kept, units));
        if (bytes + more > room) {
            break;
        }
        bytes += more;
        kept += units;
    }
    return std::wstring(name.substr(0, kept)) + std::wstring(suffix);
}

// Elsewhere, and under Wine, a file marked for deletion goes only with its
// last handle and keeps its name until then, where another run would find it
// and write into it in vain (or, on Windows, fail to open it). So it first
// moves aside, to a full path in its own folder under a name of this
// process's, never over another file, and is marked only there. A file that
// does not move (every name taken, a folder that refuses) stays at its name
// unmarked: false, and the caller empties it instead.
bool remove_when_closed(HANDLE handle)
{
    const std::optional<std::wstring> path = final_path_of(handle);
    if (!path) {
        return false;
    }
    // A final path always holds a separator: its root's, at least.
    const std::size_t separator = path->find_last_of(L'\\');
    const std::wstring_view folder = std::wstring_view(*path).substr(0, separator + 1);
    const std::wstring_view name = std::wstring_view(*path).substr(separator + 1);
    const std::wstring process = L"." + std::to_wstring(GetCurrentProcessId());
    for (int taken = 0; taken < ASIDE_NAMES; ++taken) {
        const std::wstring suffix = process + (taken == 0 ? L"" : L"-" + std::to_wstring(taken)) + L".removed";
        if (!rename_to(handle, std::wstring(folder) + name_with_suffix(name, suffix))) {
            const DWORD error = GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
                continue;
            }
            return false;
        }
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0) {
            return true;
        }
        // Back to its name, to be emptied there.
        static_cast<void>(rename_to(handle, *path));
        return false;
    }
    return false;
}

// Byte range of the lock: far past any data, since a Windows lock binds every
// reader and writer of the bytes it covers.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

// False when another holds the lock (with LOCKFILE_FAIL_IMMEDIATELY in
// `flags`), or the file system has no locks.
bool lock(HANDLE handle, DWORD flags)
{
    OVERLAPPED place{};
    place.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &place) != 0;
}

// Removes the output's file while its removal path, not followed through a
// link, still names it: through the output's own handle where it may, which
// removes exactly that file; else through a handle opened under that name
// and checked in its turn, so that no file put there since is removed.
Removal remove_file(const OutputHandle& output, HANDLE own)
{
    const std::wstring name = wide_of(output.removal_path, CP_UTF8);
    if (identity_at(name, false) != output.identity) {
        return Removal::not_the_file;
    }
    if (output.can_remove && own != INVALID_HANDLE_VALUE) {
        return remove_name_now(own) || remove_when_closed(own) ? Removal::removed : Removal::refused;
    }
    auto* const by_name = CreateFileW(name.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (by_name == INVALID_HANDLE_VALUE) {
        return Removal::refused;
    }
    Removal removal = Removal::not_the_file;
    if (identity_of(by_name) == output.identity) {
        removal = remove_name_now(by_name) || remove_when_closed(by_name) ? Removal::removed : Removal::refused;
    }
    CloseHandle(by_name);
    return removal;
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

// How long a stop waits at most for another holder of the output's lock, and
// how often it looks: a closing console gives the handler a few seconds only,
// and a lock another program keeps must not keep the run.
constexpr DWORD STOP_LOCK_WAIT_MILLISECONDS = 2000;
constexpr DWORD STOP_LOCK_STEP_MILLISECONDS = 20;

// True once the stop holds the lock, or where the file system has none and
// the runs go without; false when another still holds it after the wait.
bool lock_for_stop(HANDLE handle)
{
    for (DWORD waited = 0;; waited += STOP_LOCK_STEP_MILLISECONDS) {
        if (lock(handle, LOCKFILE_FAIL_IMMEDIATELY)) {
            return true;
        }
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            return true;
        }
        if (waited >= STOP_LOCK_WAIT_MILLISECONDS) {
            return false;
        }
        Sleep(STOP_LOCK_STEP_MILLISECONDS);
    }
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
        // Waits a while for another run's last step into the same file; a
        // file still locked after that is left as it is.
        if (lock_for_stop(handle) && GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0) {
            static_cast<void>(remove_file(stops.removal.output, handle));
        }
    }
    // As Windows ends a program that has no handler of its own. Nothing else
    // runs in the process: its last step waits above, and its handles, the
    // file's last among them, close with it.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

// True for a full path into a drive, a volume or a network share; false for
// a pipe, a mail slot or another device, which are never opened to be looked
// at: opening a pipe takes one of its connections, and a device may act on
// an open.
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
            return is_drive(rest) || starts_with(rest, L"Volume{");
        }
    }
    if (path.starts_with(LR"(\\)")) {
        return is_share(path.substr(2));
    }
    return is_drive(path);
}

// Wine gives a standard output that its host shell redirected into a file no
// volume (serial number 0), where the same file opened by name has its
// drive's: such a file is told by its id and its times, all of which a file
// of the same id on another volume does not share.
bool same_file(HANDLE first, HANDLE second)
{
    const std::optional<FileIdentity> one = identity_of(first);
    const std::optional<FileIdentity> other = identity_of(second);
    if (!one || !other) {
        return false;
    }
    if (*one == *other) {
        return true;
    }
    if ((one->volume != 0 && other->volume != 0) || one->index != other->index ||
        one->index_high != other->index_high) {
        return false;
    }
    FILE_BASIC_INFO times_one;
    FILE_BASIC_INFO times_other;
    return GetFileInformationByHandleEx(first, FileBasicInfo, &times_one, sizeof times_one) != 0 &&
           GetFileInformationByHandleEx(second, FileBasicInfo, &times_other, sizeof times_other) != 0 &&
           times_one.CreationTime.QuadPart == times_other.CreationTime.QuadPart &&
           times_one.LastWriteTime.QuadPart == times_other.LastWriteTime.QuadPart &&
           times_one.ChangeTime.QuadPart == times_other.ChangeTime.QuadPart;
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
    std::string resolved(full, length);
    // The system drops a final "." or ".." and with it the meaning that the
    // path names a folder: a final separator keeps that, so that "afile\."
    // is refused as "afile\" is, and "newname\." makes no file.
    if (ends_in_dot_component(path) && last_separator_of(resolved) != resolved.size() - 1) {
        if (resolved.size() + 1 >= MAX_PATH) {
            return std::nullopt;
        }
        resolved += '\\';
    }
    return resolved;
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
        // A file made behind a symbolic link is removed under its own name,
        // which is kept whole: in UTF-8, which holds any name.
        const std::optional<std::wstring> final_path = output.created ? final_path_of(handle) : std::nullopt;
        output.removal_path = utf8_of(final_path ? *final_path : typed(path));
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
    if (!lock(lock_handle, 0)) {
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
    return identity_at(typed(path), true) == output.identity;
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
    // Any spelling of the file, told by what it opens: another case, \\?\ or
    // \\.\, a linked folder on the way. Only a file on disk is looked for.
    const std::wstring full = typed(full_path->c_str());
    if (GetFileType(standard_output) != FILE_TYPE_DISK || !is_disk_path(full)) {
        return false;
    }
    auto* const named = look_at(full, true);
    const bool same = same_file(standard_output, named);
    if (named != INVALID_HANDLE_VALUE) {
        CloseHandle(named);
    }
    return same;
}

bool output_file_is_empty(const OutputHandle& output)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(handle_of(output.system != -1 ? output.system : output.lock), &size) != 0 &&
           size.QuadPart == 0;
}
