// The tool against hostile surroundings: full filesystems, a file size limit,
// special files and links as input and output, and a bitmap cut at every byte.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/checked_run.h"
#include "tests/current_directory.h"
#include "tests/end_to_end_bitmaps.h"
#include "tests/expected_texts.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool write_text(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// Makes the calling process a mount namespace of its own, in a user namespace
// of its own where there is one, so that it may mount without being root and
// its mounts go with it; mapped to the same user, so the files it makes are
// that user's. Gives why not, or nothing.
std::string own_mount_namespace()
{
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !write_text("/proc/self/gid_map", gid + " " + gid + " 1")) {
            return std::string("cannot map the user into a user namespace: ") + std::strerror(errno);
        }
    } else if (unshare(CLONE_NEWNS) != 0) {
        return std::string("cannot make a mount namespace (no user namespaces here, and not root): ") +
               std::strerror(errno);
    }
    // Nothing mounted here may reach the rest of the system.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    return {};
}

// Runs `job` in a child process with a tmpfs of 16 KiB mounted at `where` in
// a mount namespace of its own; the job's report comes back as text.
IsolatedRun in_small_filesystem(const fs::path& where, std::string (*job)(const fs::path& where))
{
    fs::create_directories(where);
    return in_child_process([&] {
        const std::string why = own_mount_namespace();
        if (!why.empty()) {
            return IsolatedRun{NOT_SET_UP, why};
        }
        if (mount("zubrik-test", where.c_str(), "tmpfs", 0, "size=16k") != 0) {
            return IsolatedRun{NOT_SET_UP, std::string("cannot mount a tmpfs: ") + std::strerror(errno)};
        }
        return IsolatedRun{0, job(where)};
    });
}

// What a run of the tool left, as text to compare whole.
std::string outcome(const ToolRun& run, const fs::path& output)
{
    return "exit status " + std::to_string(run.exit_status) + "\noutput left: " + (fs::exists(output) ? "yes" : "no") +
           "\nstandard output:\n" + run.output + "standard error:\n" + run.errors;
}

// Fills the file system at `small` to the last byte, so that the output can
// be created but not written, and converts into it.
std::string convert_into_full_filesystem(const fs::path& small)
{
    std::FILE* filler = std::fopen((small / "filler").c_str(), "wb");
    if (filler == nullptr) {
        return "cannot fill the file system";
    }
    const std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
    const ToolRun run = run_tool({"zubrik", "../a.bmp", "out.pzk"}, small);
    return outcome(run, small / "out.pzk");
}

TEST(FullFilesystem, AWriteTheDiskRefusesFailsAndLeavesNoFile)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", bmp_24(16, 16, false, test_picture));
    const IsolatedRun run = in_small_filesystem(dir / "small", convert_into_full_filesystem);
    if (run.exit_status == NOT_SET_UP) {
        GTEST_SKIP() << run.report;
    }
    ASSERT_EQ(run.exit_status, 0) << run.report;
    EXPECT_EQ(run.report,
              "exit status 0\noutput left: no\nstandard output:\n" + failure_report(9) + "standard error:\n");
}

TEST(FullFilesystem, AFullDeviceFailsAndStays)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", bmp_24(4, 4, false, test_picture));
    fs::create_symlink("/dev/full", dir / "full");
    EXPECT_EQ(zubrik({"zubrik", "a.bmp", "full"}, dir.path()), failure_report(9));
    EXPECT_TRUE(fs::is_symlink(dir / "full"));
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
        // A link is never removed; the grid could not be written whole, so
        // none of it stays behind it.
        EXPECT_EQ(fs::is_symlink(dir / "out.pzk"), c.through_link);
        if (c.through_link) {
            EXPECT_EQ(read_bytes(dir / "target.dat"), Bytes());
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.pzk")));
        }
    }
}

// Standard output that is an ordinary file, cut short by the size limit, is
// cut back to where the run's write began, and its position put there: `>>`
// keeps what the file held before, `>` lets what follows in the shell's
// redirection start where the grid would have. A byte another writer put
// after the cut part stays.
TEST(FileSizeLimit, StandardOutputCutShortIsTakenBackToWhereTheRunBegan)
{
    struct Case {
        const char* name;
        std::string script; // run by sh in a folder with a.bmp and log ("13 bytes here")
        std::string left;   // in log
    };
    const std::vector<Case> cases{
        {">>, cut after 499 bytes", "(ulimit -f 1 && exec \"$0\" a.bmp - >>log); printf after >>log",
         "13 bytes hereafter"},
        {">, cut after 512 bytes", "(ulimit -f 1 && \"$0\" a.bmp -; printf after) >log", "after"},
        {"/dev/stdout, cut after 512 bytes", "(ulimit -f 1 && \"$0\" a.bmp /dev/stdout; printf after) >log", "after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "a.bmp", bmp_24(16, 16, false, test_picture));
        const std::string before = "13 bytes here";
        write_bytes(dir / "log", Bytes(before.begin(), before.end()));
        const ToolRun run = run_program("/bin/sh", {"sh", "-c", c.script, tool_program()}, dir.path());
        EXPECT_EQ(run.errors, failure_report(9));
        const Bytes left = read_bytes(dir / "log");
        EXPECT_EQ(std::string(left.begin(), left.end()), c.left);
    }
}

TEST(LinkedOutput, AFailureKeepsASymbolicLinkAndItsTargetAndRemovesAHardLinkOnly)
{
    const Bytes earlier(1400, 0x5A);
    for (const BitmapCase& c : end_to_end_bitmaps()) {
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
                EXPECT_EQ(read_bytes(dir / "target.dat"), converted_grid());
                continue;
            }
            EXPECT_EQ(output, failure_report(c.stage));
            EXPECT_EQ(read_bytes(dir / "target.dat"), earlier) << "nothing written before the grid is whole";
            // A hard link is a name of the file opened, which goes from the
            // creation of the output on; a symbolic link is never removed.
            EXPECT_EQ(fs::exists(fs::symlink_status(dir / "out.pzk")), c.stage < 4 || symbolic);
        }
    }
}

// A close that reports a write it had put off, as a network file system's
// may: the run fails, and none of the grid stays, behind a link either.
TEST(FullFilesystem, AWriteReportedOnlyAtCloseFailsAndLeavesNoGrid)
{
    const Bytes earlier(1400, 0x5A);
    for (const bool through_link : {false, true}) {
        SCOPED_TRACE(through_link ? "through a link" : "a new file");
        TempDir dir;
        write_bytes(dir / "a.bmp", bmp_24(4, 4, false, test_picture));
        if (through_link) {
            write_bytes(dir / "target.dat", earlier);
            fs::create_symlink("target.dat", dir / "out.pzk");
        }
        ASSERT_EQ(setenv("LD_PRELOAD", CLOSE_FAILS_LIBRARY, 1), 0);
        const ToolRun run = run_tool({"zubrik", "a.bmp", "out.pzk"}, dir.path());
        ASSERT_EQ(unsetenv("LD_PRELOAD"), 0);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, failure_report(9));
        EXPECT_EQ(fs::is_symlink(dir / "out.pzk"), through_link);
        if (through_link) {
            EXPECT_EQ(read_bytes(dir / "target.dat"), Bytes());
        } else {
            EXPECT_FALSE(fs::exists(dir / "out.pzk"));
        }
    }
}

// Runs in `where`, a tmpfs of its own, with a file bind-mounted over
// out.pzk, which the system then refuses to remove (EBUSY): a failure
// empties it instead, and touches nothing else, not even a standard input
// open for writing. Reports what the runs left.
std::string fail_where_removal_is_refused(const fs::path& where)
{
    std::string report;
    const Bytes earlier(900, 'e');
    write_bytes(where / "a.bmp", bmp_24(4, 4, false, test_picture));
    Bytes cut = bmp_24(4, 4, false, test_picture);
    cut.pop_back();
    write_bytes(where / "cut.bmp", cut);
    write_bytes(where / "keep.txt", Bytes(5, 'k'));
    struct Case {
        const char* name;
        const char* input;
        bool close_fails;
    };
    for (const Case& c : {Case{"a failed conversion", "cut.bmp", false}, Case{"a failed close", "a.bmp", true}}) {
        write_bytes(where / "mounted", earlier);
        write_bytes(where / "out.pzk", {});
        if (mount((where / "mounted").c_str(), (where / "out.pzk").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("cannot bind-mount: ") + std::strerror(errno);
        }
        // Preloaded into the tool alone, not the shell, which a sanitizer's
        // build of the library would not start in.
        const ToolRun run = run_program("/bin/sh",
                                        {"sh", "-c", "LD_PRELOAD=$2 exec \"$0\" \"$1\" out.pzk 0<>keep.txt",
                                         tool_program(), c.input, c.close_fails ? CLOSE_FAILS_LIBRARY : ""},
                                        where);
        report += std::string(c.name) + ": " + run.output + "out.pzk holds " +
                  std::to_string(fs::file_size(where / "out.pzk")) + " bytes, keep.txt " +
                  std::to_string(fs::file_size(where / "keep.txt")) + "\n";
        umount((where / "out.pzk").c_str());
    }
    return report;
}

TEST(RefusedRemoval, AFailureEmptiesTheFileAndTouchesNothingElse)
{
    TempDir dir;
    const IsolatedRun run = in_small_filesystem(dir / "small", fail_where_removal_is_refused);
    if (run.exit_status == NOT_SET_UP) {
        GTEST_SKIP() << run.report;
    }
    ASSERT_EQ(run.exit_status, 0) << run.report;
    EXPECT_EQ(run.report, "a failed conversion: " + failure_report(9) +
                              "out.pzk holds 0 bytes, keep.txt 5\n"
                              "a failed close: " +
                              failure_report(9) + "out.pzk holds 0 bytes, keep.txt 5\n");
}

TEST(SpecialInput, DevicesGiveTheStageOfTheirBytes)
{
    TempDir dir;
    const std::vector<std::pair<std::string, int>> cases{
        {"/dev/null", 2}, {"/dev/zero", 3}, {"/proc/self/mem", 2}, // a read error at the first byte
    };
    for (const auto& [input, stage] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(zubrik({"zubrik", input, "out.pzk"}, dir.path()), failure_report(stage));
        EXPECT_FALSE(fs::exists(dir / "out.pzk"));
    }
}

// A terminal as input_file, opened by a run that leads a session of its own
// (as under `setsid`, or a service): it never becomes the run's controlling
// terminal, so its hang-up ends the read, not the run, and the failure is
// reported.
TEST(SpecialInput, ATerminalThatHangsUpIsAFailedReadNotAnEnd)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        GTEST_SKIP() << "no pseudo-terminal can be made here: " << std::strerror(errno);
    }
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    TempDir dir;
    Running run = start_program("/usr/bin/setsid", {"setsid", "-w", tool_program(), terminal, "out.pzk"}, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(master);
    const ToolRun result = finish_program(std::move(run));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, failure_report(2));
    EXPECT_FALSE(fs::exists(dir / "out.pzk"));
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
        const std::string output = zubrik({"zubrik", "in.bmp", "out.pzk"}, dir.path());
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

TEST(Redirections, AClosedStandardInputLeavesItsDescriptorToTheInput)
{
    TempDir dir;
    write_bytes(dir / "in.bmp", bmp_24(5, 3, false, test_picture));
    Redirections closed_input;
    closed_input.input_closed = true;
    const ToolRun run = run_tool({"zubrik", "in.bmp", "out.pzk"}, dir.path(), std::nullopt, closed_input);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), expected_pzk(5, 3, test_picture));
}

TEST(Redirections, AFullStandardOutputChangesNeitherStatusNorFile)
{
    TempDir dir;
    write_bytes(dir / "a.bmp", bmp_24(5, 3, false, test_picture));
    BmpFields compressed;
    compressed.compression = 1;
    write_bytes(dir / "rle.bmp", make_bmp(compressed, {}, Bytes(4, 0)));
    Redirections full_output;
    full_output.output_file = "/dev/full";
    const std::vector<std::pair<std::string, bool>> cases{{"a.bmp", true}, {"rle.bmp", false}};
    for (const auto& [input, converts] : cases) {
        SCOPED_TRACE(input);
        const ToolRun run = run_tool({"zubrik", input, "b.pzk"}, dir.path(), std::nullopt, full_output);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.errors, "");
        if (converts) {
            EXPECT_EQ(read_bytes(dir / "b.pzk"), expected_pzk(5, 3, test_picture));
        } else {
            EXPECT_FALSE(fs::exists(dir / "b.pzk"));
        }
    }
}

TEST(RemovedCurrentDirectory, AbsolutePathsStillConvertRelativeOutputsHaveNoPath)
{
    TempDir dir;
    fs::create_directories(dir / "gone");
    fs::create_directories(dir / "bin");
    write_bytes(dir / "a.bmp", bmp_24(5, 3, false, test_picture));
    const std::string input = (dir / "a.bmp").string();
    const std::string output = (dir / "out.pzk").string();
    struct Case {
        std::vector<std::string> words;
        std::string printed;
    };
    const std::vector<Case> cases{
        {{"zubrik", input, output}, result_line(output)},
        {{(dir / "bin" / "zubrik").string(), input}, result_line(dir / "bin" / "pzk.tmp")},
        {{"zubrik", input, "out.pzk"}, failure_report(0)},
        {{"zubrik", input}, failure_report(0)},
    };
    // The tool starts in "." of a folder that is no longer there.
    const CurrentDirectory in(dir / "gone");
    fs::remove(dir / "gone");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(zubrik(c.words, "."), c.printed);
    }
    EXPECT_EQ(read_bytes(output), expected_pzk(5, 3, test_picture));
    EXPECT_EQ(read_bytes(dir / "bin" / "pzk.tmp"), expected_pzk(5, 3, test_picture));
}

} // namespace
