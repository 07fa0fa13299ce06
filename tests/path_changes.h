#pragma once

// What can happen to an output path before and while a run holds it, made in
// a test's folder: the path is always FOLDER/out.pzk, and the files each
// change leaves hold short texts, named in the comments.

#include <filesystem>

using PathChange = void (*)(const std::filesystem::path& folder);

void no_change(const std::filesystem::path& folder);
// out.pzk: "earlier".
void earlier_file(const std::filesystem::path& folder);
// out.pzk, empty.
void empty_file(const std::filesystem::path& folder);
// The run's file renamed to away.pzk.
void file_moved_away(const std::filesystem::path& folder);
// Windows renames no file over one that is held open, so the run's file is
// moved away first, as a user on Windows would have to; then user.pzk
// ("user's") is moved to out.pzk.
void user_file_moved_in(const std::filesystem::path& folder);
// The run's file moved away, and a folder made at out.pzk.
void folder_put_there(const std::filesystem::path& folder);

#ifndef _WIN32
// user.pzk ("user's") renamed over the run's file.
void user_file_moved_over(const std::filesystem::path& folder);
// Windows removes a file that a run holds open only when the run closes it,
// unless the removal has POSIX semantics (Windows 10 on NTFS, not Wine).
void file_removed(const std::filesystem::path& folder);
// out.pzk a link to target.pzk ("target's").
void link_to_target(const std::filesystem::path& folder);
// out.pzk a link to sub/made.pzk, which is not there; sub is.
void link_to_nothing(const std::filesystem::path& folder);
// The link at out.pzk replaced by a file: "swapped in".
void link_swapped_for_file(const std::filesystem::path& folder);
// The file at out.pzk replaced by a link to other.pzk ("other's").
void file_swapped_for_link(const std::filesystem::path& folder);
// The link at out.pzk aimed at other.pzk instead, which is not there.
void link_retargeted(const std::filesystem::path& folder);
#endif

#ifdef __linux__

// A lock on FOLDER/out.pzk that another program holds while this lives: the
// whole-file lock that flock(1) takes, shared or exclusive; a POSIX lock on
// the whole file, lockf(3)'s write lock or a read lock; an open file
// description's lock on the whole file; a POSIX lock on the byte that runs
// take turns by, and nothing else; or that byte as a run locks it.
enum class LockKind {
    whole_file_shared,
    whole_file_exclusive,
    posix_whole_file_write,
    posix_whole_file_read,
    open_file_whole_file,
    posix_turns_byte,
    turns,
};
const char* name_of(LockKind kind);
// Every kind but the runs' own.
inline constexpr LockKind FOREIGN_LOCKS[] = {
    LockKind::whole_file_shared,     LockKind::whole_file_exclusive, LockKind::posix_whole_file_write,
    LockKind::posix_whole_file_read, LockKind::open_file_whole_file, LockKind::posix_turns_byte,
};
class ForeignLock {
public:
    ForeignLock(const std::filesystem::path& folder, LockKind kind);
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    ~ForeignLock() { release(); }
    bool held() const { return descriptor_ >= 0; }
    void release();

private:
    int descriptor_ = -1;
};
#endif
