// The tool against hostile surroundings: full filesystems, a file size limit,
// special files and links as input and output, and a bitmap cut at every byte.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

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

// Runs the tool under `ulimit -f blocks`, in blocks of 512 bytes as the POSIX
// shell counts them, with SIGXFSZ at its default as a shell leaves it.
ToolRun run_tool_with_size_limit(int blocks, const std::vector<std::string>& arguments, const fs::path& directory)
{
    std::vector<std::string> words{"sh", "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"",
                                   tool_program()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_program("/bin/sh", words, directory);
}

TEST(FileSizeLimit, AWriteBeyondItIsAReportedFailureThatLeavesNoBytes)
{
    const Bytes earlier(1400, 0x5A);
    struct Case {
        const char* name;
        int blocks;
        bool through_link; // out.pzk is a symbolic link to target.dat, which holds `earlier`
        bool converts;
    };
    const std::vector<Case> cases{
        {"no byte allowed, new file", 0, false, false},
        {"no byte allowed, through a link", 0, true, false},
        {"cut after 512 bytes, through a link", 1, true, false},
        {"1024 bytes allowed", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "a.bmp", bmp_24(16, 16, false, test_picture));
        if (c.through_link) {
            write_bytes(dir / "target.dat", earlier);
            fs::create_symlink("target.dat", dir / "out.pzk");
        }
        const ToolRun run = run_tool_with_size_limit(c.blocks, {"a.bmp", "out.pzk"}, dir.path());
        EXPECT_EQ(run.exit_status, 0) << "not ended by SIGXFSZ";
        if (c.converts) {
            EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
            EXPECT_EQ(read_bytes(dir / "target.dat"), expected_pzk(16, 16, test_picture));
            continue;
        }
        EXPECT_EQ(run.output, failure_report(9));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.pzk")));
        if (c.through_link) {
            // The grid could not be written whole, so none of it stays.
            EXPECT_EQ(read_bytes(dir / "target.dat"), Bytes());
        }
    }
}

TEST(LinkedOutput, AFailureKeepsTheTargetAndRemovesTheNameGiven)
{
    const Bytes earlier(1400, 0x5A);
    BmpFields indexed;
    indexed.bit_count = 8;
    Bytes palette_cut = make_bmp(indexed, palette_of(256), Bytes(4, 0));
    palette_cut.resize(54 + 1000);
    BmpFields run_length;
    run_length.compression = 1;
    // Top-down, so that all but the last converted row lie inside the file.
    Bytes rows_cut = bmp_24(16, 16, true, test_picture);
    rows_cut.pop_back();
    const Bytes good = bmp_24(16, 16, false, test_picture);
    struct Case {
        const char* name;
        Bytes bitmap;
        int stage; // 0: converts
    };
    const std::vector<Case> cases{
        {"converts", good, 0},
        {"not a bitmap", Bytes(100, 'x'), 3},
        {"info header cut short", Bytes(good.begin(), good.begin() + 40), 5},
        {"run-length encoded", make_bmp(run_length, {}, Bytes(4, 0)), 6},
        {"colour table cut short", palette_cut, 7},
        {"last row cut short", rows_cut, 9},
    };
    for (const Case& c : cases) {
        for (const bool symbolic : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (symbolic ? ", symbolic link" : ", hard link"));
            TempDir dir;
            write_bytes(dir / "in.bmp", c.bitmap);
            write_bytes(dir / "target.dat", earlier);
            if (symbolic) {
                fs::create_symlink("target.dat", dir / "out.pzk");
            } else {
                fs::create_hard_link(dir / "target.dat", dir / "out.pzk");
            }
            const std::string output = run_tool({"zubrik", "in.bmp", "out.pzk"}, dir.path()).output;
            if (c.stage == 0) {
                EXPECT_EQ(output, result_line(dir / "out.pzk"));
                EXPECT_EQ(read_bytes(dir / "target.dat"), expected_pzk(16, 16, test_picture));
                continue;
            }
            EXPECT_EQ(output, failure_report(c.stage));
            EXPECT_EQ(read_bytes(dir / "target.dat"), earlier) << "nothing written before the grid is whole";
            EXPECT_EQ(fs::exists(fs::symlink_status(dir / "out.pzk")), c.stage < 4)
                << "the name given goes from the creation of the output on";
        }
    }
}

TEST(SpecialInput, PipesAndDevicesGiveAReportWithoutWaiting)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, int>> cases{
        {(dir / "pipe").string(), 2},
        {"/dev/null", 2},
        {"/dev/zero", 3},
    };
    for (const auto& [input, stage] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_tool({"zubrik", input, "out.pzk"}, dir.path()).output, failure_report(stage));
        EXPECT_FALSE(fs::exists(dir / "out.pzk"));
    }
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
