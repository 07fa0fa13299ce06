#pragma once

// What the POSIX sources of platform/ share, and nothing else includes.

#include <cstdint>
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
// open file description. It is not the whole-file lock of flock(1), so a
// user's `flock out.pzk zubrik ...` cannot deadlock with it.
inline struct flock turns_lock_request()
{
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = TURNS_LOCK_BYTE;
    request.l_len = 1;
    return request;
}
