#include "platform/handles_win32.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/stops.h"

namespace {

// FileIdInfo, unlike GetFileInformationByHandle, also answers for a standard
// output that Wine's host shell redirected into a file, and holds ReFS's
// 128-bit ids. Windows 7 has only the older call, which every handle of a
// run then goes by alike.
std::optional<FileIdentity> identity_as_given(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FileIdentity identity{};
    FILE_ID_INFO info;
    BY_HANDLE_FILE_INFORMATION older;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &info, sizeof info) != 0) {
        std::uint64_t index[2];
        static_assert(sizeof index == sizeof info.FileId.Identifier);
        std::memcpy(index, info.FileId.Identifier, sizeof index);
        identity.volume = info.VolumeSerialNumber;
        identity.index = index[0];
        identity.index_high = index[1];
    } else if (GetFileInformationByHandle(handle, &older) != 0) {
        identity.volume = older.dwVolumeSerialNumber;
        identity.index = (static_cast<std::uint64_t>(older.nFileIndexHigh) << 32) | older.nFileIndexLow;
    } else {
        return std::nullopt;
    }
    if (running_under_wine()) {
        FILE_BASIC_INFO times;
        FILE_STANDARD_INFO standard;
        if (GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) == 0 ||
            GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
            return std::nullopt;
        }
        identity.size = standard.EndOfFile.QuadPart;
        identity.creation_time = times.CreationTime.QuadPart;
        identity.last_write_time = times.LastWriteTime.QuadPart;
        identity.links = standard.NumberOfLinks;
    }
    return identity;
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
bool rename_to(HANDLE handle, const WidePath& path)
{
    // FILE_RENAME_INFO ends in the name. Its length is given, but Wine reads
    // the name up to a terminator, so it has one (the path's own): within the
    // structure's size, outside the name's length.
    alignas(FILE_RENAME_INFO) std::uint8_t storage[sizeof(FILE_RENAME_INFO) + WidePath::ROOM * sizeof(WCHAR)];
    const std::size_t name_bytes = path.length * sizeof(WCHAR);
    auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(storage);
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(rename->FileName, path.text, name_bytes + sizeof(WCHAR));
    return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                      static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + name_bytes)) != 0;
}

// Names a file moved aside may take, tried in turn, as one may be left over
// from an earlier process of the same id.
constexpr int ASIDE_NAMES = 4;

// The longest file name that every file system here takes: 255 UTF-16 units
// (NTFS, FAT32, exFAT) or, under Wine, 255 bytes of UTF-8 (ext4 and most
// others), which is never fewer units.
constexpr std::size_t LONGEST_NAME_BYTES = 255;

// Appends `text` to `path`; false when it does not fit.
bool append(WidePath& path, std::wstring_view text)
{
    if (path.length + text.size() >= WidePath::ROOM) {
        return false;
    }
    std::memcpy(path.text + path.length, text.data(), text.size() * sizeof(wchar_t));
    path.length += text.size();
    path.text[path.length] = L'\0';
    return true;
}

bool append_decimal(WidePath& path, unsigned long number)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    wchar_t wide[24];
    std::size_t count = 0;
    for (const char* digit = digits; digit != end.ptr; ++digit) {
        wide[count++] = static_cast<wchar_t>(*digit);
    }
    return append(path, {wide, count});
}

// The name of a file moved aside, in its own folder: `folder`, then `name`
// cut at a whole character where it would not fit with the suffix, then
// the suffix of this process's id and the try.
std::optional<WidePath> aside_name(std::wstring_view folder, std::wstring_view name, int taken)
{
    WidePath suffix{};
    if (!append(suffix, L".") || !append_decimal(suffix, GetCurrentProcessId()) ||
        (taken > 0 && (!append(suffix, L"-") || !append_decimal(suffix, static_cast<unsigned long>(taken)))) ||
        !append(suffix, L".removed")) {
        return std::nullopt;
    }
    const std::size_t room = LONGEST_NAME_BYTES - utf8_size(suffix.view());
    std::size_t kept = 0;
    std::size_t bytes = 0;
    while (kept < name.size()) {
        // A character outside the basic plane is a pair of units.
        const bool pair = name[kept] >= 0xD800 && name[kept] <= 0xDBFF && kept + 1 < name.size();
        const std::size_t units = pair ? 2 : 1;
        const std::size_t more = utf8_size({name.data() + kept, units});
        if (bytes + more > room) {
            break;
        }
        bytes += more;
        kept += units;
    }
    WidePath aside{};
    if (!append(aside, folder) || !append(aside, {name.data(), kept}) || !append(aside, suffix.view())) {
        return std::nullopt;
    }
    return aside;
}

// True when nothing at all lies at `path`; false, with the system's error,
// when something does. A rename that replaces nothing still replaces a
// symbolic link to nothing under Wine, which takes such a link for no file,
// but a new file is made only where nothing lies, links to nothing included:
// one made here shows it, and goes as its handle closes.
bool nothing_at(const WidePath& path)
{
    auto* const made = CreateFileW(path.c_str(), DELETE, 0, nullptr, CREATE_NEW,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(made);
    return true;
}

// `name` in full, as the system would resolve it now.
std::optional<WidePath> full_path_of(const WidePath& name)
{
    WidePath full{};
    // A length of the room or more is the room the path would need.
    const DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(WidePath::ROOM), full.text, nullptr);
    if (length == 0 || length >= WidePath::ROOM) {
        return std::nullopt;
    }
    full.length = length;
    return full;
}

// Elsewhere, and under Wine, a file marked for deletion goes only with its
// last handle and keeps its name until then, where another run would find it
// and write into it in vain (or, on Windows, fail to open it). So it first
// moves aside, to a full path in its own folder under a name of this
// process's, never over another file, and is marked only there. The folder
// is the one of the file's final path or, where the system gives none (Wine
// gives none longer than 260 characters), of `name`, which names the file
// now. A file that does not move (every name taken, a folder that refuses)
// stays at its name unmarked: false, and the caller empties it instead.
bool remove_when_closed(HANDLE handle, const WidePath& name_now)
{
    std::optional<WidePath> path = final_path_of(handle);
    if (!path) {
        path = full_path_of(name_now);
    }
    if (!path) {
        return false;
    }
    // A full path always holds a separator: its root's, at least.
    const std::wstring_view full = path->view();
    const std::size_t separator = full.find_last_of(L'\\');
    const std::wstring_view folder(full.data(), separator + 1);
    const std::wstring_view name(full.data() + separator + 1, full.size() - separator - 1);
    for (int taken = 0; taken < ASIDE_NAMES; ++taken) {
        const std::optional<WidePath> aside = aside_name(folder, name, taken);
        if (!aside) {
            return false;
        }
        if (!nothing_at(*aside) || !rename_to(handle, *aside)) {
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

// How long a run waits at most for another holder of the output's lock, and
// how often it looks. The system cannot say who holds it; another run holds
// it for milliseconds, and a closing console gives a stop a few seconds only.
constexpr DWORD LOCK_WAIT_MILLISECONDS = 2000;
constexpr DWORD LOCK_STEP_MILLISECONDS = 20;

} // namespace

bool running_under_wine()
{
    // Wine's ntdll exports its version; no Windows ntdll has that name.
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// On Windows the serial and the id name one file. Under Wine the serial is
// the one of the drive whose folder holds the file's Linux path (C: and Z:
// differ for one file), 0 on a file system with no drive of its own, and the
// id is the inode number, which each file system counts on its own: one file
// with two serials, and two files with one id, are both common there. So a
// serial tells only where it is the same and not 0; else files of one id are
// one only where their size, times and links agree too, as two files' almost
// never do.
bool same_file(const FileIdentity& first, const FileIdentity& second)
{
    if (first.index != second.index || first.index_high != second.index_high) {
        return false;
    }
    if (!running_under_wine() || (first.volume == second.volume && first.volume != 0)) {
        return first.volume == second.volume;
    }
    return first.size == second.size && first.creation_time == second.creation_time &&
           first.last_write_time == second.last_write_time && first.links == second.links;
}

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

std::optional<FileIdentity> identity_of(HANDLE handle)
{
    return identity_as_given(handle);
}

HANDLE duplicate_of(HANDLE handle)
{
    HANDLE duplicate = nullptr;
    auto* const process = GetCurrentProcess();
    return DuplicateHandle(process, handle, process, &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS) != 0 ? duplicate
                                                                                                       : nullptr;
}

std::optional<WidePath> wide_of(std::string_view text, UINT code_page)
{
    WidePath wide{};
    if (text.empty()) {
        return wide;
    }
    if (text.size() >= WidePath::ROOM) {
        return std::nullopt;
    }
    // A byte never gives more than one unit in these code pages.
    const int length = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.text,
                                           static_cast<int>(WidePath::ROOM - 1));
    if (length <= 0) {
        return std::nullopt;
    }
    wide.length = static_cast<std::size_t>(length);
    wide.text[wide.length] = L'\0';
    return wide;
}

std::optional<WidePath> wide_path(std::wstring_view text)
{
    WidePath wide{};
    if (!append(wide, text)) {
        return std::nullopt;
    }
    return wide;
}

std::size_t utf8_size(std::wstring_view text)
{
    return text.empty() ? 0
                        : static_cast<std::size_t>(WideCharToMultiByte(
                              CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr));
}

bool utf8_into(std::wstring_view text, char* into, std::size_t room)
{
    const std::size_t size = utf8_size(text);
    if (size >= room) {
        return false;
    }
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), into, static_cast<int>(size),
                            nullptr, nullptr);
    }
    into[size] = '\0';
    return true;
}

std::optional<WidePath> typed(const char* path)
{
    return wide_of(path, CP_ACP);
}

HANDLE look_at(const wchar_t* path, bool follow)
{
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(path, 0, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

bool same_file(HANDLE first, HANDLE second)
{
    const std::optional<FileIdentity> one = identity_of(first);
    const std::optional<FileIdentity> other = identity_of(second);
    return one && other && same_file(*one, *other);
}

bool names_file(const wchar_t* path, bool follow, HANDLE handle)
{
    auto* const named = look_at(path, follow);
    const bool same = same_file(named, handle);
    if (named != INVALID_HANDLE_VALUE) {
        CloseHandle(named);
    }
    return same;
}

// Through the wide function: its ANSI form loses every character outside the
// code page, and some systems' ANSI form never says how much room it needs.
std::optional<WidePath> final_path_of(HANDLE handle)
{
    WidePath path{};
    // A length of the room or more is the room the name would need.
    const DWORD length = GetFinalPathNameByHandleW(handle, path.text, static_cast<DWORD>(WidePath::ROOM),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= WidePath::ROOM) {
        return std::nullopt;
    }
    path.length = length;
    return path;
}

bool wait_for_lock(HANDLE handle)
{
    for (DWORD waited = 0;; waited += LOCK_STEP_MILLISECONDS) {
        // Taken and noted together, so that a stop in between does not wait
        // for this run's own lock.
        hold_stops();
        OVERLAPPED place{};
        place.OffsetHigh = LOCK_OFFSET_HIGH;
        const bool held = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
        const DWORD error = GetLastError();
        if (held) {
            note_own_lock(true);
        }
        release_stops();
        if (held || error != ERROR_LOCK_VIOLATION) {
            return true;
        }
        if (waited >= LOCK_WAIT_MILLISECONDS) {
            return false;
        }
        Sleep(LOCK_STEP_MILLISECONDS);
    }
}

// Through the output's own handle where it may, which removes exactly that
// file; else through a handle opened under that name and checked in its
// turn, so that no file put there since is removed.
Removal remove_file(const OutputHandle& output, HANDLE own)
{
    const std::optional<WidePath> name = wide_of(output.removal_path, CP_UTF8);
    if (!name || !names_file(name->c_str(), false, own)) {
        return Removal::not_the_file;
    }
    if (output.can_remove) {
        return remove_name_now(own) || remove_when_closed(own, *name) ? Removal::removed : Removal::refused;
    }
    auto* const by_name = CreateFileW(name->c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (by_name == INVALID_HANDLE_VALUE) {
        return Removal::refused;
    }
    Removal removal = Removal::not_the_file;
    if (same_file(by_name, own)) {
        removal = remove_name_now(by_name) || remove_when_closed(by_name, *name) ? Removal::removed : Removal::refused;
    }
    CloseHandle(by_name);
    return removal;
}
