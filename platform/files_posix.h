#pragma once

// What the POSIX sources of platform/ share, and nothing else includes.

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/file_identity.h"

inline FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0};
}

// The lock that runs into one output take turns by: one byte far past any
// data, held by the open file description. It is not the whole-file lock of
// flock(1), so a user's `flock out.pzk zubrik ...` cannot deadlock with it.
inline struct flock turns_lock_request()
{
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = off_t{1} << 62;
    request.l_len = 1;
    return request;
}
