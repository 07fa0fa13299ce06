// The last step of writing a pzk file, on streams that fail on purpose where a
// real file can hardly be made to: a write the disk refuses wholly or in part,
// and a close that fails, as on a network file system.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "convert/output_file.h"
#include "tests/test_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream over memory: it takes at most `room` bytes in all, fails once they
// are used up, and fails its close when told to.
struct FaultyFile {
    std::size_t room;
    bool close_fails;
    Bytes received;
    int writes = 0;
    bool closed = false;
};

ssize_t write_faulty(void* cookie, const char* data, std::size_t size)
{
    auto& file = *static_cast<FaultyFile*>(cookie);
    ++file.writes;
    const std::size_t taken = size < file.room ? size : file.room;
    if (taken == 0) {
        // fopencookie's failed write: 0, never below.
        errno = ENOSPC;
        return 0;
    }
    file.received.insert(file.received.end(), data, data + taken);
    file.room -= taken;
    return static_cast<ssize_t>(taken);
}

int close_faulty(void* cookie)
{
    auto& file = *static_cast<FaultyFile*>(cookie);
    file.closed = true;
    if (file.close_fails) {
        errno = EIO;
        return -1;
    }
    return 0;
}

TEST(WriteWholeAndClose, SucceedsOnlyWhenTheWriteAndTheCloseDo)
{
    const Bytes grid = expected_pzk(13, 11, test_picture);
    struct Case {
        const char* name;
        std::size_t room;
        bool close_fails;
        bool ok;
    };
    const std::vector<Case> cases{
        {"everything taken", 4096, false, true},
        {"no room at all", 0, false, false},
        {"room for part of it", 500, false, false},
        {"the close fails", 4096, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyFile faulty{c.room, c.close_fails, {}};
        std::FILE* file =
            fopencookie(&faulty, "wb", cookie_io_functions_t{nullptr, write_faulty, nullptr, close_faulty});
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(write_whole_and_close(file, false, grid.data(), grid.size()), c.ok);
        EXPECT_TRUE(faulty.closed) << "closed whatever happens";
        if (c.ok) {
            EXPECT_EQ(faulty.received, grid);
            EXPECT_EQ(faulty.writes, 1) << "the grid in one write";
        }
    }
}

} // namespace
