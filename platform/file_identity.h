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
