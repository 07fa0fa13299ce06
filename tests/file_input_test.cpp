// Reading a bitmap from a file on Linux: what the system reports of it decides
// between seeking and reading through, and both must hold. A large file is
// sought through, not read; a file that reports no size but holds bytes (as
// files under /proc do) is read through like a pipe.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "convert/bmp_headers.h"
#include "convert/file_job.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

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

// A process whose environment block is `bytes`: strings ended by 0 bytes,
// which the kernel shows whole in /proc/PID/environ, a regular file that
// reports size 0. None when it does not start.
std::optional<pid_t> process_with_environment(const Bytes& bytes)
{
    std::vector<std::string> strings(1);
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            strings.emplace_back();
        } else {
            strings.back() += static_cast<char>(bytes[i]);
        }
    }
    std::vector<char*> environment;
    for (std::string& s : strings) {
        environment.push_back(s.data());
    }
    environment.push_back(nullptr);
    char sleep[] = "sleep";
    char seconds[] = "60";
    char* arguments[] = {sleep, seconds, nullptr};
    pid_t pid = 0;
    // posix_spawnp finds sleep by this process's PATH, and returns once it
    // runs with its environment in place.
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, arguments, environment.data()) != 0) {
        return std::nullopt;
    }
    return pid;
}

TEST(FileInput, ARegularFileOfSizeZeroIsReadThrough)
{
    // Its last byte, the row padding, is the 0 that ends the last string.
    const Bytes bitmap = bmp_24(5, 3, false, test_picture);
    ASSERT_EQ(bitmap.back(), 0);
    const std::optional<pid_t> pid = process_with_environment(bitmap);
    ASSERT_TRUE(pid);
    const std::string environ_file = "/proc/" + std::to_string(*pid) + "/environ";
    struct stat status {};
    ASSERT_EQ(stat(environ_file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);

    TempDir dir;
    const ToolRun run = run_tool({"zubrik", environ_file, "out.pzk"}, dir.path());
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), expected_pzk(5, 3, test_picture));
}

} // namespace
