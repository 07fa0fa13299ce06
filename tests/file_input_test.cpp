// Reading a bitmap from a file on Linux: what the system reports of it decides
// between seeking and reading through, and both must hold. A file that
// reports no size but holds bytes (as files under /proc do) is read through
// like a pipe; tests/large_file_test.cpp has a large file sought through.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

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
