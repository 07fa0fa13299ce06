// Both tools with system calls on their output that fail, or that another
// program disturbs, as a network or FUSE file system, a signal or another
// program may: faults preloaded from tests/syscall_faults.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/pzk.h"
#include "tests/expected_texts.h"
#include "tests/path_changes.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t FILE_HEADER = 14;

// A fault preloaded into one run of a tool, and what it saw.
class Fault {
public:
    // `output` as the tool is given it, in full.
    Fault(std::string name, fs::path output) : name_(std::move(name)), output_(std::move(output)) {}

    // The command line that runs `program` with `words` under the fault.
    std::vector<std::string> command(const std::string& program, const std::vector<std::string>& words) const
    {
        std::vector<std::string> line{"env",
                                      "LD_PRELOAD=" SYSCALL_FAULTS_LIBRARY,
                                      "ZUBRIK_FAULT=" + name_,
                                      "ZUBRIK_FAULT_PATH=" + output_.string(),
                                      "ZUBRIK_FAULT_LOG=" + (logs_ / "log").string(),
                                      program};
        line.insert(line.end(), words.begin(), words.end());
        return line;
    }

    // Runs it to its end, through the words of `before` (a shell that sets a
    // limit, say), ended after 20 seconds should it not end.
    ToolRun run(const std::string& program, const std::vector<std::string>& words, const fs::path& directory,
                const std::vector<std::string>& before = {}) const
    {
        std::vector<std::string> line{"timeout", "-k", "1", "20"};
        line.insert(line.end(), before.begin(), before.end());
        const std::vector<std::string> faulty = command(program, words);
        line.insert(line.end(), faulty.begin(), faulty.end());
        return run_program("/usr/bin/timeout", line, directory);
    }

    // Starts it; the program is the tool itself, for wait_until_open.
    Running start(const std::string& program, const std::vector<std::string>& words, const fs::path& directory) const
    {
        return start_program("/usr/bin/env", command(program, words), directory);
    }

    // The events the fault wrote, a line each.
    std::vector<std::string> events() const
    {
        std::vector<std::string> lines;
        std::ifstream log(logs_ / "log");
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    long count(const std::string& event) const
    {
        const std::vector<std::string> lines = events();
        return std::count(lines.begin(), lines.end(), event);
    }

private:
    std::string name_;
    fs::path output_;
    TempDir logs_;
};

Bytes grid()
{
    Bytes bytes(PZK_FILE_BYTES);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    return bytes;
}

// What pzkview writes for grid() at scale 1, as it writes it alone.
Bytes bitmap_of_grid(const fs::path& inputs)
{
    write_bytes(inputs / "in.pzk", grid());
    run_program(PZKVIEW_EXE, {"pzkview", "--scale", "1", "in.pzk", "alone.bmp"}, inputs);
    return read_bytes(inputs / "alone.bmp");
}

// A snapshot with each file that holds `bitmap` shown as "the bitmap".
FolderSnapshot naming_the_bitmap(FolderSnapshot snapshot, const Bytes& bitmap)
{
    const std::string whole = "file of " + std::string(bitmap.begin(), bitmap.end());
    for (auto& [name, content] : snapshot) {
        if (content == whole) {
            content = "the bitmap";
        }
    }
    return snapshot;
}

// A failed pzkview run: status 1 and one line naming the output and `reason`.
void expect_write_failure(const ToolRun& run, const fs::path& output, const std::string& reason)
{
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "pzkview: cannot write '" + output.string() + "': " + reason + "\n");
}

// The inputs of a run of either tool, pzkview's grid and zubrik's bitmap.
struct EitherInput {
    TempDir folder;
    EitherInput()
    {
        write_bytes(folder / "in.pzk", grid());
        write_bytes(folder / "in.bmp", bmp_24(4, 4, false, test_picture));
    }
    // Runs pzkview or zubrik under `fault`, from its input into `output`.
    ToolRun run(const Fault& fault, bool pzkview, const fs::path& output, const fs::path& directory) const
    {
        return pzkview ? fault.run(PZKVIEW_EXE, {(folder / "in.pzk").string(), output.string()}, directory)
                       : fault.run(tool_program(), {(folder / "in.bmp").string(), output.string()}, directory);
    }
};

// A failed run of either tool: pzkview's line naming `reason`, or zubrik's
// report of `stage`.
void expect_either_failure(const ToolRun& run, bool pzkview, const fs::path& output, const std::string& reason,
                           int stage)
{
    if (pzkview) {
        expect_write_failure(run, output, reason);
    } else {
        EXPECT_EQ(run.output, failure_report(stage));
    }
}

// The output a symbolic link to nothing leads to is made by the run, whatever
// readlink meets on the way: a failure or a link cut short fails the run
// with its cause and makes nothing; a link gone or replaced meanwhile is
// tried again as the path now stands.
TEST(ReadlinkFaults, ALinkToNothingEndsAsThePathStandsOrFailsWithTheCause)
{
    struct Case {
        const char* fault;
        const char* reason; // empty for a success
        bool made_behind_the_link;
        bool made_at_the_link;
    };
    const std::vector<Case> cases{
        {"none", "", true, false},
        {"readlink_fails", "Input/output error", false, false},
        {"readlink_finds_link_gone", "", false, true},
        {"readlink_finds_link_replaced", "", false, true},
        {"readlink_returns_nothing", "No such file or directory", false, false},
        {"readlink_fills_buffer", "File name too long", false, false},
    };
    const TempDir inputs;
    const Bytes bitmap = bitmap_of_grid(inputs.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const TempDir dir;
        link_to_nothing(dir.path());
        const fs::path output = dir / "out.pzk";
        const Fault fault(c.fault, output);
        const ToolRun run =
            fault.run(PZKVIEW_EXE, {"--scale", "1", (inputs / "in.pzk").string(), output.string()}, dir.path());
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(run.exit_status, 0) << run.errors;
            EXPECT_EQ(run.errors, "");
        } else {
            expect_write_failure(run, output, c.reason);
        }
        FolderSnapshot left{{"sub", "folder"}};
        left["out.pzk"] = c.made_at_the_link ? "the bitmap" : "link to sub/made.pzk";
        if (c.made_behind_the_link) {
            left["sub/made.pzk"] = "the bitmap";
        }
        EXPECT_EQ(naming_the_bitmap(folder_snapshot(dir.path()), bitmap), left);
    }
}

// A chain of links to nothing that grows as the run follows it, one link
// ahead of it: the run follows 41 links, the name itself and the 40 the
// system would follow, then gives up with the system's own cause.
TEST(ReadlinkFaults, AChainOfLinksThatKeepsGrowingEndsAfterFortyOneWithTooManyLinks)
{
    const TempDir inputs;
    write_bytes(inputs / "in.pzk", grid());
    const TempDir dir;
    const fs::path output = dir / "out.bmp";
    fs::create_symlink("out.bmpx", output);
    const Fault fault("links_grow", output);
    const ToolRun run = fault.run(PZKVIEW_EXE, {(inputs / "in.pzk").string(), output.string()}, dir.path());
    expect_write_failure(run, output, "Too many levels of symbolic links");
    EXPECT_EQ(fault.count("readlink"), 41);
    for (const auto& [name, content] : folder_snapshot(dir.path())) {
        EXPECT_EQ(content.rfind("link to ", 0), 0u) << name << " is no link: " << content;
    }
}

// Another program that replaces the output before each of the run's locks:
// the run follows it to the newest file a bounded number of times, then
// gives up, as pzkview says and zubrik's stage 9 reports.
TEST(ReplacedOutput, APathReplacedBeforeEveryLockIsGivenUpAfterEightOpens)
{
    const EitherInput input;
    for (const bool pzkview : {true, false}) {
        SCOPED_TRACE(pzkview ? "pzkview" : "zubrik");
        const TempDir dir;
        const fs::path output = dir / "out";
        const Fault fault("replace_before_lock", output);
        expect_either_failure(input.run(fault, pzkview, output, dir.path()), pzkview, output, "Device or resource busy",
                              9);
        EXPECT_EQ(fault.count("open"), 8);
        EXPECT_EQ(fault.count("lock"), 8);
        // The newest file another program put there stays as it left it.
        EXPECT_EQ(folder_snapshot(dir.path()), (FolderSnapshot{{"out", "file of "}}));
    }
}

// A write that the system takes none of, and says nothing: the run fails
// as for a lost write, and leaves no file.
TEST(WriteFaults, AWriteThatTakesNothingIsAnInputOutputError)
{
    const TempDir inputs;
    write_bytes(inputs / "in.pzk", grid());
    const TempDir dir;
    const fs::path output = dir / "out.bmp";
    const Fault fault("write_returns_zero", output);
    const ToolRun run = fault.run(PZKVIEW_EXE, {(inputs / "in.pzk").string(), output.string()}, dir.path());
    expect_write_failure(run, output, "Input/output error");
    EXPECT_EQ(folder_snapshot(dir.path()), FolderSnapshot{});
}

// A file size limit one byte below the content: the system takes all of it
// but the last byte, then refuses that one. The run fails as for any write
// it could not finish, and leaves no file.
TEST(WriteFaults, AWriteCutOneByteShortBySizeLimitFails)
{
    const EitherInput input;
    for (const bool pzkview : {true, false}) {
        SCOPED_TRACE(pzkview ? "pzkview" : "zubrik");
        const TempDir dir;
        const fs::path output = dir / "out";
        // pzkview's bitmap at scale 1 is its headers and the grid's pixels.
        const std::size_t content = pzkview ? 54 + PZK_FILE_BYTES : PZK_FILE_BYTES;
        std::vector<std::string> words{"prlimit", "--fsize=" + std::to_string(content - 1)};
        if (pzkview) {
            words.insert(words.end(),
                         {PZKVIEW_EXE, "--scale", "1", (input.folder / "in.pzk").string(), output.string()});
        } else {
            words.insert(words.end(), {tool_program(), (input.folder / "in.bmp").string(), output.string()});
        }
        const ToolRun run = run_program("/usr/bin/prlimit", words, dir.path());
        if (pzkview) {
            expect_write_failure(run, output, "File too large");
        } else {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.output, failure_report(9));
        }
        EXPECT_EQ(folder_snapshot(dir.path()), FolderSnapshot{});
    }
}

// fstat failing on the output the moment it is open: the run fails with the
// cause (zubrik at stage 4), closes what it opened and removes a file that
// its open made; a file there before stays as it was.
TEST(StatFaults, AFailedStatOfTheOpenedOutputFailsTheRunAndLeavesNoNewFile)
{
    const EitherInput input;
    for (const bool pzkview : {true, false}) {
        for (const bool there_before : {false, true}) {
            SCOPED_TRACE(testing::Message() << (pzkview ? "pzkview, " : "zubrik, ")
                                            << (there_before ? "a file there before" : "a new file"));
            const TempDir dir;
            const fs::path output = dir / "out.bmp";
            if (there_before) {
                write_bytes(output, Bytes(900, 'e'));
            }
            const Fault fault("fstat_fails_after_open", output);
            expect_either_failure(input.run(fault, pzkview, output, dir.path()), pzkview, output, "Input/output error",
                                  4);
            EXPECT_EQ(fault.events(), (std::vector<std::string>{"open", "close"}));
            const FolderSnapshot left =
                there_before ? FolderSnapshot{{"out.bmp", "file of " + std::string(900, 'e')}} : FolderSnapshot{};
            EXPECT_EQ(folder_snapshot(dir.path()), left);
        }
    }
}

// A pipe that reports a size, as some FUSE file systems do, still cannot
// seek: it is read forward, as any pipe.
TEST(StatFaults, APipeThatReportsASizeIsReadForward)
{
    const TempDir dir;
    // Bottom-up and taller than the grid: its first rows are skipped.
    const Bytes bitmap = bmp_24(20, 40, false, test_picture);
    const fs::path output = dir / "out.pzk";
    const Fault fault("pipe_reports_size", output);
    const std::vector<std::string> line = fault.command(tool_program(), {"/dev/stdin", output.string()});
    const ToolRun run = run_program("/usr/bin/env", line, dir.path(), bitmap);
    EXPECT_EQ(run.output, result_line(output));
    EXPECT_EQ(read_bytes(output), expected_pzk(20, 40, test_picture));
}

// How a run under a fault ends, into a new output in a folder of its own.
enum class Ending {
    success,           // pzkview writes its bitmap
    failed_conversion, // zubrik's input is cut short
    failed_write,      // pzkview's write goes beyond the file size limit
    stop,              // zubrik is stopped by SIGTERM, waiting on its input once it created its output
};

const char* name_of(Ending ending)
{
    switch (ending) {
    case Ending::success:
        return "a success";
    case Ending::failed_conversion:
        return "a failed conversion";
    case Ending::failed_write:
        return "a failed write";
    case Ending::stop:
        return "a stop";
    }
    return "";
}

struct EndedRun {
    std::string ended; // "exit N" or "signal N"
    FolderSnapshot left;
    std::vector<std::string> events;
};

EndedRun end_a_run(const char* fault_name, Ending ending)
{
    const TempDir inputs;
    const TempDir outputs;
    write_bytes(inputs / "in.pzk", grid());
    const Bytes bitmap = bmp_24(4, 4, false, test_picture);
    write_bytes(inputs / "cut.bmp", Bytes(bitmap.begin(), bitmap.end() - 1));
    const fs::path output = outputs / "out";
    const Fault fault(fault_name, output);
    const std::string pzk = (inputs / "in.pzk").string();
    ToolRun run{-1, {}, {}};
    switch (ending) {
    case Ending::success:
        run = fault.run(PZKVIEW_EXE, {"--scale", "1", pzk, output.string()}, outputs.path());
        break;
    case Ending::failed_conversion:
        run = fault.run(tool_program(), {(inputs / "cut.bmp").string(), output.string()}, outputs.path());
        break;
    case Ending::failed_write:
        // One block allowed: the bitmap fails, and the fault's log still fits.
        run = fault.run(PZKVIEW_EXE, {pzk, output.string()}, outputs.path(),
                        {"/bin/sh", "-c", "ulimit -f 1 && exec \"$@\"", "sh"});
        break;
    case Ending::stop: {
        PausedInput input(inputs.path());
        Running tool = fault.start(tool_program(), {input.path(), output.string()}, outputs.path());
        if (input.connect() && input.send(Bytes(bitmap.begin(), bitmap.begin() + FILE_HEADER)) &&
            wait_until_open(tool, output)) {
            signal_program(tool, SIGTERM);
        }
        run = finish_program(std::move(tool));
        break;
    }
    }
    const std::string ended =
        run.signal != 0 ? "signal " + std::to_string(run.signal) : "exit " + std::to_string(run.exit_status);
    return EndedRun{ended, folder_snapshot(outputs.path()), fault.events()};
}

// A lock wait that a signal interrupts is waited again: the run still takes
// its turn after the holder.
TEST(LockFaults, AnInterruptedLockWaitIsWaitedAgain)
{
    const TempDir dir;
    write_bytes(dir / "in.bmp", bmp_24(4, 4, false, test_picture));
    ForeignLock lock(dir.path(), LockKind::turns);
    ASSERT_TRUE(lock.held());
    const fs::path output = dir / "out.pzk";
    const Fault fault("lock_interrupted", output);
    Running tool = fault.start(tool_program(), {(dir / "in.bmp").string(), output.string()}, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(read_bytes(output), Bytes()) << "written while another held the lock";
    lock.release();
    const ToolRun run = finish_program(std::move(tool));
    EXPECT_EQ(run.output, result_line(output));
    EXPECT_EQ(read_bytes(output), expected_pzk(4, 4, test_picture));
    // The interrupted try, then the tries until the holder let go.
    EXPECT_GE(fault.count("lock"), 2);
}

// A lock wait that a signal interrupts, then a write that takes nothing and
// says nothing: the interruption was over long before, so the write fails
// the run at once, as a lost write does, and no file stays.
TEST(LockFaults, AWriteThatTakesNothingAfterAnInterruptedWaitFailsAtOnce)
{
    const EitherInput input;
    for (const bool pzkview : {true, false}) {
        SCOPED_TRACE(pzkview ? "pzkview" : "zubrik");
        const TempDir dir;
        const fs::path output = dir / "out";
        const Fault fault("lock_interrupted,write_returns_zero", output);
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = input.run(fault, pzkview, output, dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        expect_either_failure(run, pzkview, output, "Input/output error", 9);
        // The first try at the lock was the one interrupted.
        EXPECT_GE(fault.count("lock"), 1);
        EXPECT_EQ(folder_snapshot(dir.path()), FolderSnapshot{});
    }
}

// A file system or a kernel with no locks: every run goes on without one,
// and a stop still removes the file the run created.
TEST(LockFaults, WithoutLocksRunsEndAsAlone)
{
    const TempDir inputs;
    const Bytes bitmap = bitmap_of_grid(inputs.path());
    const std::vector<std::pair<Ending, EndedRun>> cases{
        {Ending::success, {"exit 0", {{"out", "the bitmap"}}, {}}},
        {Ending::failed_conversion, {"exit 0", {}, {}}},
        {Ending::failed_write, {"exit 1", {}, {}}},
        {Ending::stop, {"signal " + std::to_string(SIGTERM), {}, {}}},
    };
    // ENOLCK where the file system keeps no locks, EINVAL where the kernel
    // has no locks of an open file.
    for (const char* fault : {"no_locks", "no_locks_einval"}) {
        for (const auto& [ending, expected] : cases) {
            SCOPED_TRACE(testing::Message() << fault << ", " << name_of(ending));
            const EndedRun run = end_a_run(fault, ending);
            EXPECT_EQ(run.ended, expected.ended);
            EXPECT_EQ(naming_the_bitmap(run.left, bitmap), expected.left);
        }
    }
}

// A failure's removal, and a stop's, happen while the run holds the lock, so
// that no other run's last step comes between.
TEST(LockFaults, ARemovalHoldsTheLock)
{
    for (const Ending ending : {Ending::failed_conversion, Ending::failed_write, Ending::stop}) {
        SCOPED_TRACE(name_of(ending));
        const EndedRun run = end_a_run("lock_at_unlink", ending);
        EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "unlink while locked"), 1);
        EXPECT_EQ(std::count(run.events.begin(), run.events.end(), "not locked"), 0);
        EXPECT_EQ(run.left, FolderSnapshot{});
    }
}

} // namespace
