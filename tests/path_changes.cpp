/*
 * Changes what stands at out.pzk in a test's folder and, on Linux, holds locks on that file. The
 * changes share one signature, so a test can pass them around as PathChange values. Several expect
 * out.pzk to exist already, and a rename that fails throws. A ForeignLock opens the file itself
 * and keeps its lock through that one descriptor.
 */
#include "tests/path_changes.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& path, std::string_view text)
{
    // Copied by length, without the literal's closing zero: "user's" becomes 6 bytes.
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

void no_change(const fs::path&)
{
}

void earlier_file(const fs::path& folder)
{
    put(folder / "out.pzk", "earlier");
}

void empty_file(const fs::path& folder)
{
    put(folder / "out.pzk", "");
}

void file_moved_away(const fs::path& folder)
{
    fs::rename(folder / "out.pzk", folder / "away.pzk");
}

void user_file_moved_in(const fs::path& folder)
{
    file_moved_away(folder);
    put(folder / "user.pzk", "user's");
    fs::rename(folder / "user.pzk", folder / "out.pzk");
}

void folder_put_there(const fs::path& folder)
{
    file_moved_away(folder);
    // The name must be free by now, since no directory can be made where a file stands.
    fs::create_directory(folder / "out.pzk");
}

#ifndef _WIN32
void user_file_moved_over(const fs::path& folder)
{
    put(folder / "user.pzk", "user's");
    // POSIX rename replaces the old entry in one step; a descriptor open on the old file still
    // reaches that file.
    fs::rename(folder / "user.pzk", folder / "out.pzk");
}

void file_removed(const fs::path& folder)
{
    fs::remove(folder / "out.pzk");
}

void link_to_target(const fs::path& folder)
{
    put(folder / "target.pzk", "target's");
    // A relative target is resolved from the link's own folder, not from the working directory.
    fs::create_symlink("target.pzk", folder / "out.pzk");
}

void link_to_nothing(const fs::path& folder)
{
    fs::create_directory(folder / "sub");
    fs::create_symlink("sub/made.pzk", folder / "out.pzk");
}

void link_swapped_for_file(const fs::path& folder)
{
    // Removes the link itself and leaves its target alone.
    fs::remove(folder / "out.pzk");
    put(folder / "out.pzk", "swapped in");
}

void file_swapped_for_link(const fs::path& folder)
{
    put(folder / "other.pzk", "other's");
    fs::remove(folder / "out.pzk");
    fs::create_symlink("other.pzk", folder / "out.pzk");
}
void link_retargeted(const fs::path& folder)
{
    fs::remove(folder / "out.pzk");
    fs::create_symlink("other.pzk", folder / "out.pzk");
}

#endif

#ifdef __linux__
// The byte the runs lock, far past any data.
constexpr std::int64_t TURNS_BYTE = std::int64_t{1} << 62;
// 2^62 fits a signed 64-bit offset, whose largest value is 2^63 - 1; a 32-bit one stops the build
// here.
static_assert(TURNS_BYTE <= std::numeric_limits<off_t>::max(), "file offsets of 64 bits (_FILE_OFFSET_BITS=64)");

const char* name_of(LockKind kind)
{
    switch (kind) {
    case LockKind::whole_file_shared:
        return "flock, shared";
    case LockKind::whole_file_exclusive:
        return "flock, exclusive";
    case LockKind::posix_whole_file_write:
        return "lockf";
    case LockKind::posix_whole_file_read:
        return "a POSIX read lock on the whole file";
    case LockKind::open_file_whole_file:
        return "an open file description's lock on the whole file";
    case LockKind::posix_turns_byte:
        return "a POSIX lock on the turns byte alone";
    case LockKind::turns:
        return "the runs' lock";
    }
    return "";
}

ForeignLock::ForeignLock(const fs::path& folder, LockKind kind)
{
    // O_RDWR allows both read and write locks. O_CLOEXEC keeps programs started meanwhile from
    // inheriting the descriptor, which could prolong the lock past release().
    const int descriptor = open((folder / "out.pzk").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    // A range from byte 0 to the end of any file, or the turns byte alone.
    struct flock request {};
    request.l_type = kind == LockKind::posix_whole_file_read ? F_RDLCK : F_WRLCK;
    request.l_whence = SEEK_SET;
    if (kind == LockKind::posix_turns_byte || kind == LockKind::turns) {
        request.l_start = TURNS_BYTE;
        request.l_len = 1;
    }
    bool locked = false;
    switch (kind) {
    case LockKind::whole_file_shared:
    case LockKind::whole_file_exclusive:
        locked = flock(descriptor, kind == LockKind::whole_file_shared ? LOCK_SH : LOCK_EX) == 0;
        break;
    case LockKind::posix_whole_file_write:
        // Counts from the current offset, still 0 after opening; length 0 means no end.
        locked = lockf(descriptor, F_TLOCK, 0) == 0;
        break;
    case LockKind::posix_whole_file_read:
    case LockKind::posix_turns_byte:
        // Owned by the process: closing any descriptor of this file in it drops the lock.
        locked = fcntl(descriptor, F_SETLK, &request) == 0;
        break;
    case LockKind::open_file_whole_file:
    case LockKind::turns:
        // Owned by the open file description, so it conflicts even within one process; l_pid must
        // be 0, as the zeroed request leaves it.
        locked = fcntl(descriptor, F_OFD_SETLK, &request) == 0;
        break;
    }
    if (!locked) {
        close(descriptor);
        return;
    }
    // Stored only once locked, so held() also tells whether locking succeeded.
    descriptor_ = descriptor;
}

void ForeignLock::release()
{
    if (descriptor_ >= 0) {
        close(descriptor_);
        // Makes a second release, such as the destructor's, do nothing.
        descriptor_ = -1;
    }
}
#endif
