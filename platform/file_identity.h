#pragma once

#include <cstdint>

// A file as the system knows it, whatever its names: device and inode, or on
// Windows the volume serial number and the 128-bit file id.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    std::uint64_t index_high;
    bool operator==(const FileIdentity&) const = default;
};

// True when two identities may be one file, as the refusal to write over the
// input must take them: equal, or on Windows the same file id where one has
// no volume, as Wine gives a file its host shell opened (serial number 0),
// while the same file opened by name has its drive's.
inline bool may_be_same_file(const FileIdentity& first, const FileIdentity& second)
{
#ifdef _WIN32
    if ((first.volume == 0 || second.volume == 0) && first.index == second.index &&
        first.index_high == second.index_high) {
        return true;
    }
#endif
    return first == second;
}
