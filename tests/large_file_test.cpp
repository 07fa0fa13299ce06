// A large file as input_file of the conversion job: sought through, not read.
// The job is run in this process, whose reads the kernel counts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/bmp_headers.h"
#include "convert/file_job.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes this process has read through system calls so far, as the kernel
// counts them.
std::int64_t bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

TEST(FileInput, ALargeFileIsSoughtThroughNotRead)
{
    // 16 pixels wide at 24 bits and 100 million rows high, 4.8 GB, all holes
    // but its headers and the top 16 rows, stored last.
    constexpr std::int32_t HEIGHT = 100'000'000;
    constexpr std::int64_t STRIDE = 48;
    BmpFields fields;
    fields.width = 16;
    fields.height = HEIGHT;
    const Bytes headers = bmp_headers(fields, 0, 0);
    const Bytes top_rows = rows_24(16, 16, false, test_picture);
    const std::int64_t size = 54 + STRIDE * HEIGHT;

    TempDir dir;
    const std::string input = (dir / "large.bmp").string();
    const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool written =
        ftruncate(fd, size) == 0 &&
        pwrite(fd, headers.data(), headers.size(), 0) == static_cast<ssize_t>(headers.size()) &&
        pwrite(fd, top_rows.data(), top_rows.size(), size - 16 * STRIDE) == static_cast<ssize_t>(top_rows.size());
    struct stat status {};
    const bool stated = fstat(fd, &status) == 0;
    close(fd);
    ASSERT_TRUE(written && stated);

    const std::int64_t before = bytes_read_so_far();
    EXPECT_TRUE(convert_bmp(input.c_str(), (dir / "out.pzk").string().c_str()));
    const std::int64_t read = bytes_read_so_far() - before;
    EXPECT_EQ(read_bytes(dir / "out.pzk"), expected_pzk(16, HEIGHT, test_picture));

    // The headers, the leading bytes of the 16 rows, and a block of the
    // stream's buffer for each seek.
    const std::int64_t bound = 54 + 16 * STRIDE + 16 * std::int64_t{status.st_blksize};
    EXPECT_LE(read, bound) << "bytes read of a " << size << "-byte file";
    std::printf("read %lld bytes of a %lld-byte file; bound %lld\n", static_cast<long long>(read),
                static_cast<long long>(size), static_cast<long long>(bound));
}

} // namespace
