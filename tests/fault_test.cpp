// The tool against hostile surroundings: full filesystems, special files as
// input and output, and a bitmap cut at every byte.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/expected_texts.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tmpfs of a few kilobytes, mounted for one test; needs root.
class SmallFilesystem {
public:
    explicit SmallFilesystem(const fs::path& where) : path_(where)
    {
        fs::create_directories(path_);
        mounted_ = mount("zubrik-test", path_.c_str(), "tmpfs", 0, "size=16k") == 0;
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    ~SmallFilesystem()
    {
        if (mounted_) {
            umount(path_.c_str());
        }
    }
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

TEST(FullFilesystem, AWriteTheDiskRefusesFailsAndLeavesNoFile)
{
    TempDir dir;
    SmallFilesystem small(dir / "small");
    if (!small.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    // Fill it to the last byte, so the output can be created but not written.
    {
        std::FILE* filler = std::fopen((dir / "small" / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
    }
    write_bytes(dir / "a.bmp", bmp_24(16, 16, false, test_picture));
    const ToolRun run = run_tool({"zubrik", "../a.bmp", "out.pzk"}, dir / "small");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, failure_report(9));
    EXPECT_FALSE(fs::exists(dir / "small" / "out.pzk"));
}

TEST(FullFilesystem, AFullDeviceFailsAndStays)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", bmp_24(4, 4, false, test_picture));
    fs::create_symlink("/dev/full", dir / "full");
    EXPECT_EQ(run_tool({"zubrik", "a.bmp", "full"}, dir.path()).output, failure_report(9));
    EXPECT_TRUE(fs::is_symlink(dir / "full"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(SpecialInput, DevicesGiveTheStageOfTheirBytes)
{
    TempDir dir;
    const std::vector<std::pair<std::string, int>> cases{
        {"/dev/null", 2},
        {"/dev/zero", 3},
    };
    for (const auto& [input, stage] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_tool({"zubrik", input, "out.pzk"}, dir.path()).output, failure_report(stage));
        EXPECT_FALSE(fs::exists(dir / "out.pzk"));
    }
}

TEST(SpecialInput, AFifoWaitsForAWriterThatComesLater)
{
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes bitmap = bmp_24(8000, 20, false, test_picture);
    // Opened without waiting, the FIFO finds the tool there or fails the test;
    // it never hangs it.
    bool found_reader = false;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        found_reader = fd >= 0;
        if (fd < 0) {
            return;
        }
        fcntl(fd, F_SETFL, 0);
        std::size_t written = 0;
        while (written < bitmap.size()) {
            const ssize_t put = write(fd, bitmap.data() + written, bitmap.size() - written);
            if (put <= 0) {
                break;
            }
            written += static_cast<std::size_t>(put);
        }
        close(fd);
    });
    const ToolRun run = run_tool({"zubrik", fifo.string(), "out.pzk"}, dir.path());
    writer.join();
    EXPECT_TRUE(found_reader) << "the tool was gone before the writer came";
    EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), expected_pzk(8000, 20, test_picture));
}

TEST(CutInput, EveryCutGivesItsStageAndNoFileFromTheHeaderOn)
{
    const Bytes bitmap = bmp_indexed(3, 2, 8, 4, [](int x, int y) { return x + y; });
    ASSERT_EQ(bitmap.size(), 54u + 16 + 8);
    const Bytes earlier(700, 0x42);
    TempDir dir;
    for (std::size_t size = 0; size <= bitmap.size(); ++size) {
        SCOPED_TRACE(size);
        write_bytes(dir / "in.bmp", Bytes(bitmap.begin(), bitmap.begin() + static_cast<std::ptrdiff_t>(size)));
        write_bytes(dir / "out.pzk", earlier);
        const std::string output = run_tool({"zubrik", "in.bmp", "out.pzk"}, dir.path()).output;
        if (size == bitmap.size()) {
            EXPECT_EQ(output, result_line(dir / "out.pzk"));
            EXPECT_EQ(fs::file_size(dir / "out.pzk"), 768u);
            continue;
        }
        const int stage = size < 14 ? 2 : size < 54 ? 5 : size < 70 ? 7 : 9;
        EXPECT_EQ(output, failure_report(stage));
        if (stage < 4) {
            EXPECT_EQ(read_bytes(dir / "out.pzk"), earlier);
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.pzk"));
        }
    }
}

} // namespace
