#pragma once

#include <cstdint>

// A file as the system knows it, whatever its names: device and inode, or on
// Windows the volume serial number and the 128-bit file id.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    std::uint64_t index_high;
#ifdef _WIN32
    // Under Wine the serial is the one of the drive whose folder holds the
    // file's Linux path, 0 on a file system with no drive of its own, and the
    // id is the inode number alone, so the two do not tell every two files
    // apart. What else the file showed when its identity was taken does, none
    // of it changed by reading the file: read under Wine only, else 0.
    std::int64_t size;
    std::int64_t creation_time;
    std::int64_t last_write_time;
    std::uint32_t links;
#else
    bool operator==(const FileIdentity&) const = default;
#endif
};

// True when two identities are one file, as far as the system can tell; on
// Windows, see handles_win32.cpp. Never true for two files that it tells
// apart.
#ifdef _WIN32
bool same_file(const FileIdentity& first, const FileIdentity& second);
#else
inline bool same_file(const FileIdentity& first, const FileIdentity& second)
{
    return first == second;
}
#endif
