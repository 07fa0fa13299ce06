#pragma once

// What the POSIX sources of platform/ share, and nothing else includes.

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_identity.h"

inline FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0};
}

// The byte that runs into one output lock to take turns: far past any data.
constexpr std::int64_t TURNS_LOCK_BYTE = std::int64_t{1} << 62;
static_assert(TURNS_LOCK_BYTE <= std::numeric_limits<off_t>::max(), "file offsets of 64 bits (_FILE_OFFSET_BITS=64)");

// The lock that runs into one output take turns by: that byte, held by the
// open file description, which try_turn tells from every other lock.
inline struct flock turns_lock_request()
{
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = TURNS_LOCK_BYTE;
    request.l_len = 1;
    return request;
}

// How long a run sleeps between two looks at another run's hold of the lock:
// that hold is a last step, which takes milliseconds.
inline constexpr long TURN_PAUSE_NS = 10'000'000;

enum class Turn {
    taken,
    held_by_a_run, // another run's last step: worth waiting for
    not_to_wait,   // a lock of another kind covers the byte, or the file system has none
};

// One try at the runs' lock on `descriptor`, and when it is held, who holds
// it. Only another run's lock is waited for: an open file description's lock
// (l_pid -1) of exactly that one byte. A POSIX lock (lockf(3), fcntl, flock(2)
// as NFS emulates it) or a lock of any other range is some other program's,
// which may be held for as long as a wrapper runs this tool; waiting for it
// could wait for ever. Only fcntl: a stop's handler calls it too.
inline Turn try_turn(int descriptor)
{
#ifdef F_OFD_SETLK
    for (;;) {
        struct flock request = turns_lock_request();
        if (fcntl(descriptor, F_OFD_SETLK, &request) == 0) {
            return Turn::taken;
        }
        if (errno == EINTR) {
            continue;
        }
        // ENOLCK, or EINVAL where the kernel has no such locks: go on, as on
        // a system without locks of an open file.
        if (errno != EAGAIN && errno != EACCES) {
            return Turn::not_to_wait;
        }
        struct flock holder = turns_lock_request();
        if (fcntl(descriptor, F_OFD_GETLK, &holder) != 0) {
            return Turn::not_to_wait;
        }
        // Let go of in between: try again at once.
        if (holder.l_type == F_UNLCK) {
            continue;
        }
        const struct flock runs = turns_lock_request();
        const bool a_run = holder.l_pid == -1 && holder.l_type == runs.l_type && holder.l_start == runs.l_start &&
                           holder.l_len == runs.l_len;
        return a_run ? Turn::held_by_a_run : Turn::not_to_wait;
    }
#else
    // No locks of an open file here, so the runs take no turns to wait for.
    static_cast<void>(descriptor);
    return Turn::not_to_wait;
#endif
}

// The pause between two tries; a stop cuts it short.
inline void pause_for_turn()
{
    const timespec pause{0, TURN_PAUSE_NS};
    static_cast<void>(nanosleep(&pause, nullptr));
}
