// What zubrik does to a user's files at the edges: a path changed while a run
// has it open, several runs into one output, runs stopped by a signal, and
// standard output as the output file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "convert/pzk.h"
#include "tests/expected_texts.h"
#include "tests/path_changes.h"
#include "tests/sanitizer_build.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t FILE_HEADER = 14;

// Bitmaps that convert, each to a grid of its own, and the grids.
Bytes good_bitmap(int n)
{
    return bmp_24(3 + n, 2 + n, false, test_picture);
}

Bytes good_grid(int n)
{
    return expected_pzk(3 + n, 2 + n, test_picture);
}

std::string file_of(const Bytes& bytes)
{
    return "file of " + std::string(bytes.begin(), bytes.end());
}

std::string file_of(const std::string& text)
{
    return "file of " + text;
}

// A run of zubrik waiting on its input, which the test feeds in parts.
struct PausedRun {
    PausedInput input;
    Running tool;
    Bytes bitmap;

    PausedRun(const fs::path& inputs, const fs::path& output, Bytes bytes)
        : input(inputs),
          tool(start_program(tool_program(), {"zubrik", input.path(), output.string()}, output.parent_path())),
          bitmap(std::move(bytes))
    {
    }

    // Sends the file header, after which the tool opens `opened`, the file
    // the output path leads to.
    bool until_output_open(const fs::path& opened)
    {
        if (!input.connect() || !input.send(Bytes(bitmap.begin(), bitmap.begin() + FILE_HEADER))) {
            return false;
        }
#ifdef _WIN32
        // Nothing shows that a Windows program holds a file open: the tool
        // has opened it once it is there, and the next read waits for input.
        for (int tries = 0; tries < 500 && !fs::exists(opened); ++tries) {
            Sleep(20);
        }
        Sleep(300);
        return fs::exists(opened);
#else
        return wait_until_open(tool, opened);
#endif
    }

    // Lets it go: with the rest of its bitmap it converts, without it the
    // info header is missing and it fails at stage 5.
    ToolRun let_go(bool converts)
    {
        if (converts) {
            input.send(Bytes(bitmap.begin() + FILE_HEADER, bitmap.end()));
        }
        input.end();
        return finish_program(std::move(tool));
    }
};

TEST(PausedRun, AFailureRemovesOnlyTheFileItOpenedWhileThePathNamesIt)
{
    struct Case {
        const char* name;
        PathChange before; // the output path as the run meets it
        const char* opens; // the file that the run opens there
        PathChange meddle; // what happens to the path while the run waits
        FolderSnapshot after;
    };
    const std::vector<Case> cases{
        {"a file the run created", no_change, "out.pzk", no_change, {}},
        {"a file there before", earlier_file, "out.pzk", no_change, {}},
        {"a user's file moved in",
         no_change,
         "out.pzk",
         user_file_moved_in,
         {{"out.pzk", file_of("user's")}, {"away.pzk", file_of("")}}},
        {"a folder put there",
         no_change,
         "out.pzk",
         folder_put_there,
         {{"out.pzk", "folder"}, {"away.pzk", file_of("")}}},
#ifndef _WIN32
        {"a user's file moved over it", no_change, "out.pzk", user_file_moved_over, {{"out.pzk", file_of("user's")}}},
        {"a link to a file",
         link_to_target,
         "target.pzk",
         no_change,
         {{"out.pzk", "link to target.pzk"}, {"target.pzk", file_of("target's")}}},
        {"a link swapped for a file",
         link_to_target,
         "target.pzk",
         link_swapped_for_file,
         {{"out.pzk", file_of("swapped in")}, {"target.pzk", file_of("target's")}}},
        {"the file swapped for a link",
         no_change,
         "out.pzk",
         file_swapped_for_link,
         {{"out.pzk", "link to other.pzk"}, {"other.pzk", file_of("other's")}}},
        {"a link to nothing",
         link_to_nothing,
         "sub/made.pzk",
         no_change,
         {{"out.pzk", "link to sub/made.pzk"}, {"sub", "folder"}}},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir inputs;
        const TempDir outputs;
        c.before(outputs.path());
        PausedRun run(inputs.path(), outputs / "out.pzk", good_bitmap(1));
        ASSERT_TRUE(run.until_output_open(outputs / c.opens));
        c.meddle(outputs.path());
        const ToolRun result = run.let_go(false);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.output, failure_report(5));
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(folder_snapshot(outputs.path()), c.after);
    }
}

#ifdef _WIN32
constexpr int RUNS = 3;
constexpr int ROUNDS = 2;
#else
constexpr int RUNS = 6;
constexpr int ROUNDS = 3;
#endif

// Runs into one output, each of which has opened it before any goes on,
// then let go one after another, one of them failing: the output is what the
// same runs leave one after another.
TEST(PausedRuns, IntoOneOutputEndAsTheyWouldOneAfterAnother)
{
    for (const int failing : {0, RUNS / 2, RUNS - 1}) {
        for (int round = 0; round < ROUNDS; ++round) {
            SCOPED_TRACE(testing::Message() << "run " << failing << " of " << RUNS << " fails, round " << round);
            const TempDir inputs;
            const TempDir outputs;
            const fs::path output = outputs / "out.pzk";
            std::vector<std::unique_ptr<PausedRun>> runs;
            for (int n = 0; n < RUNS; ++n) {
                runs.push_back(std::make_unique<PausedRun>(inputs.path(), output, good_bitmap(n)));
            }
            for (int n = 0; n < RUNS; ++n) {
                ASSERT_TRUE(runs[n]->until_output_open(output)) << "run " << n;
            }
            for (int n = 0; n < RUNS; ++n) {
                const ToolRun result = runs[n]->let_go(n != failing);
                EXPECT_EQ(result.output, n == failing ? failure_report(5) : result_line(output)) << "run " << n;
            }
            const FolderSnapshot after =
                failing == RUNS - 1 ? FolderSnapshot() : FolderSnapshot{{"out.pzk", file_of(good_grid(RUNS - 1))}};
            EXPECT_EQ(folder_snapshot(outputs.path()), after);
        }
    }
}

// The same runs let go at once, and runs from files started together with
// nothing to hold them: whatever order their last steps take, the output is
// one run's whole grid, or no file when the failing run came last.
TEST(PausedRuns, LetGoAtOnceLeaveOneWholeGridOrNoFile)
{
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        const TempDir inputs;
        const TempDir outputs;
        const fs::path output = outputs / "out.pzk";
        std::vector<std::unique_ptr<PausedRun>> runs;
        std::set<FolderSnapshot> allowed{{}};
        for (int n = 0; n < RUNS; ++n) {
            runs.push_back(std::make_unique<PausedRun>(inputs.path(), output, good_bitmap(n)));
            allowed.insert({{"out.pzk", file_of(good_grid(n))}});
        }
        for (const auto& run : runs) {
            ASSERT_TRUE(run->until_output_open(output));
        }
        std::vector<std::thread> let_go;
        for (int n = 0; n < RUNS; ++n) {
            let_go.emplace_back([&, n] { runs[n]->let_go(n != 1); });
        }
        for (std::thread& thread : let_go) {
            thread.join();
        }
        EXPECT_TRUE(allowed.contains(folder_snapshot(outputs.path())))
            << testing::PrintToString(folder_snapshot(outputs.path()));
    }
}

TEST(UnsynchronisedRuns, IntoOneOutputLeaveAWholeGridOrNoFile)
{
#ifdef _WIN32
    constexpr int TOGETHER = 8;
#else
    constexpr int TOGETHER = 40;
#endif
    TempDir dir;
    write_bytes(dir / "good.bmp", good_bitmap(0));
    Bytes cut = good_bitmap(0);
    cut.pop_back();
    write_bytes(dir / "bad.bmp", cut);
    fs::create_directory(dir / "out");
    const std::set<FolderSnapshot> allowed{{}, {{"out.pzk", file_of(good_grid(0))}}};
    for (int round = 0; round < 3 * ROUNDS; ++round) {
        SCOPED_TRACE(round);
        std::vector<Running> runs;
        for (int n = 0; n < TOGETHER; ++n) {
            runs.push_back(start_program(
                tool_program(), {"zubrik", n == TOGETHER / 2 ? "bad.bmp" : "good.bmp", "out/out.pzk"}, dir.path()));
        }
        for (int n = 0; n < TOGETHER; ++n) {
            const ToolRun run = finish_program(std::move(runs[static_cast<std::size_t>(n)]));
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.output, n == TOGETHER / 2 ? failure_report(9) : result_line(dir / "out" / "out.pzk"))
                << "run " << n;
        }
        EXPECT_TRUE(allowed.contains(folder_snapshot(dir / "out")))
            << testing::PrintToString(folder_snapshot(dir / "out"));
    }
}

#ifdef __linux__
void no_core_files()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A run stopped by a signal at each point of a run that waits on its input,
// with and without a file at the output path before: it ends as the signal
// ends a program, and leaves no file or the earlier one, whole.
TEST(StoppedRun, EndsAsTheSignalWouldAndLeavesNoFileOrTheEarlierOne)
{
    const Bytes bitmap = good_bitmap(4);
    const Bytes earlier(900, 'e');
    const std::vector<std::pair<const char*, std::size_t>> points{
        {"no input yet", 0},
        {"before the header", 1},
        {"mid-header", 7},
        {"rows half sent", bitmap.size() / 2},
    };
    // SIGQUIT's default action would leave a core file beside the output.
    no_core_files();
    for (const auto& [point, sent] : points) {
        for (const bool existed : {false, true}) {
            for (const int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                SCOPED_TRACE(testing::Message()
                             << point << (existed ? ", a file there" : ", no file") << ", signal " << stop);
                const TempDir inputs;
                const TempDir outputs;
                if (existed) {
                    write_bytes(outputs / "out.pzk", earlier);
                }
                PausedRun run(inputs.path(), outputs / "out.pzk", bitmap);
                if (sent == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } else {
                    ASSERT_TRUE(run.input.connect());
                    ASSERT_TRUE(
                        run.input.send(Bytes(bitmap.begin(), bitmap.begin() + static_cast<std::ptrdiff_t>(sent - 1))));
                    if (sent > FILE_HEADER) {
                        ASSERT_TRUE(wait_until_open(run.tool, outputs / "out.pzk"));
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                }
                signal_program(run.tool, stop);
                const ToolRun result = finish_program(std::move(run.tool));
                EXPECT_EQ(result.signal, stop);
                const FolderSnapshot left = existed ? FolderSnapshot{{"out.pzk", file_of(earlier)}} : FolderSnapshot();
                EXPECT_EQ(folder_snapshot(outputs.path()), left);
            }
        }
    }
}

// A stop that comes the moment the run's open has created its file, before
// anything else: strace delivers it as that open returns.
TEST(StoppedRun, AStopTheMomentTheOutputIsCreatedLeavesNoFile)
{
    const TempDir dir;
    if (run_program("/bin/sh", {"sh", "-c", "exec strace -o /dev/null true"}, dir.path()).exit_status != 0) {
        GTEST_SKIP() << "strace is missing or may not trace here";
    }
    no_core_files();
    write_bytes(dir / "good.bmp", good_bitmap(1));
    const std::string output = (dir / "out.pzk").string();
    for (const auto& [stop, number] : {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM},
                                       std::pair{"SIGHUP", SIGHUP}, std::pair{"SIGQUIT", SIGQUIT}}) {
        SCOPED_TRACE(stop);
        const ToolRun run = run_program(
            "/bin/sh",
            {"sh", "-c",
             "exec strace -o /dev/null -f -P \"$1\" -e trace=openat -e inject=openat:delay_exit=200000:signal=" +
                 std::string(stop) + " \"$0\" good.bmp \"$1\"",
             tool_program(), output},
            dir.path());
        EXPECT_EQ(run.signal, number) << "ended by the stop";
        EXPECT_EQ(run.output, "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(output)));
    }
}

// A stop's handler gives the system only memory it has set: under valgrind,
// which reports any system call handed bytes never written (a signal set
// never emptied, say), a run stopped after it created its output leaves
// nothing to report, and no file.
TEST(StoppedRun, AStopLeavesValgrindNothingToReport)
{
    if (SANITIZER_BUILD) {
        GTEST_SKIP() << "valgrind cannot run a sanitizer build";
    }
    const TempDir inputs;
    const TempDir outputs;
    if (run_program("/bin/sh", {"sh", "-c", "exec valgrind --version"}, outputs.path()).exit_status != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const Bytes bitmap = good_bitmap(4);
    PausedInput input(inputs.path());
    Running tool = start_program(
        "/bin/sh",
        {"sh", "-c", "exec valgrind -q --error-exitcode=99 \"$0\" \"$1\" out.pzk", tool_program(), input.path()},
        outputs.path());
    ASSERT_TRUE(input.connect());
    ASSERT_TRUE(input.send(Bytes(bitmap.begin(), bitmap.begin() + FILE_HEADER)));
    ASSERT_TRUE(wait_until_open(tool, outputs / "out.pzk"));
    signal_program(tool, SIGTERM);
    const ToolRun result = finish_program(std::move(tool));
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(folder_snapshot(outputs.path()), FolderSnapshot());
}

// The process, other than `except`, that holds `path` open, as /proc tells;
// -1 when none does within ten seconds.
pid_t holder_of(const fs::path& path, pid_t except)
{
    const fs::path wanted = fs::weakly_canonical(path);
    for (int tries = 0; tries < 1000; ++tries) {
        for (const auto& process : fs::directory_iterator("/proc")) {
            const std::string name = process.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == except) {
                continue;
            }
            std::error_code unreadable;
            for (const auto& entry : fs::directory_iterator(process.path() / "fd", unreadable)) {
                std::error_code gone;
                if (fs::read_symlink(entry.path(), gone) == wanted) {
                    return std::stoi(name);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The first process of a PID namespace, as in a container, never gets a
// signal's default action: the stop that raises it again to end the run is
// discarded, and the run goes on. The read the stop broke into must then go
// on too, and the run convert once its input comes.
TEST(StoppedRun, AsTheFirstProcessOfAPidNamespaceAStopIsDiscardedAndTheRunConverts)
{
    const TempDir inputs;
    const TempDir outputs;
    // Root may make the namespace; another user in a user namespace of its own.
    std::vector<std::string> unshare{"unshare", "--pid", "--fork", "--kill-child"};
    if (geteuid() != 0) {
        unshare.emplace_back("--map-root-user");
    }
    std::vector<std::string> probe{"sh", "-c", "exec \"$@\"", "sh"};
    probe.insert(probe.end(), unshare.begin(), unshare.end());
    probe.emplace_back("true");
    if (run_program("/bin/sh", probe, outputs.path()).exit_status != 0) {
        GTEST_SKIP() << "no PID namespace may be made here (unshare is missing or not allowed)";
    }
    const Bytes bitmap = good_bitmap(4);
    PausedInput input(inputs.path());
    std::vector<std::string> words{"sh", "-c", "exec \"$@\"", "sh"};
    words.insert(words.end(), unshare.begin(), unshare.end());
    words.insert(words.end(), {tool_program(), input.path(), "out.pzk"});
    Running tool = start_program("/bin/sh", words, outputs.path());
    ASSERT_TRUE(input.connect());
    const pid_t first = holder_of(input.path(), getpid());
    ASSERT_GT(first, 0);
    // Stopped in its read of the file header, before it creates its output.
    ASSERT_TRUE(input.send(Bytes(bitmap.begin(), bitmap.begin() + 5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(first, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A run that the stop ended, or whose read failed, is gone by now.
    input.send(Bytes(bitmap.begin() + 5, bitmap.end()));
    input.end();
    const ToolRun result = finish_program(std::move(tool));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, result_line(outputs / "out.pzk"));
    EXPECT_EQ(read_bytes(outputs / "out.pzk"), good_grid(4));
}

// `nohup`, or a shell's background job, starts the tool with a stop ignored:
// it stays ignored.
TEST(StoppedRun, AStopIgnoredFromTheStartStaysIgnored)
{
    const TempDir inputs;
    const TempDir outputs;
    PausedInput input(inputs.path());
    const Bytes bitmap = good_bitmap(4);
    Running tool = start_program(
        "/bin/sh", {"sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"", tool_program(), input.path(), "out.pzk"},
        outputs.path());
    ASSERT_TRUE(input.connect());
    ASSERT_TRUE(input.send(Bytes(bitmap.begin(), bitmap.begin() + 60)));
    ASSERT_TRUE(wait_until_open(tool, outputs / "out.pzk"));
    signal_program(tool, SIGHUP);
    input.send(Bytes(bitmap.begin() + 60, bitmap.end()));
    input.end();
    const ToolRun result = finish_program(std::move(tool));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, result_line(outputs / "out.pzk"));
    EXPECT_EQ(read_bytes(outputs / "out.pzk"), good_grid(4));
}
#endif

#ifndef _WIN32
// What a run removes is only ever its own file, still empty: once another
// file has taken the output's name, a stop leaves whatever is there now.
TEST(StoppedRun, AfterAnotherFileTookThePathThatFileStays)
{
    struct Case {
        const char* name;
        PathChange meddle;
        FolderSnapshot left;
    };
    const std::vector<Case> cases{
        {"a user's file moved over it", user_file_moved_over, {{"out.pzk", file_of("user's")}}},
        {"the file swapped for a link",
         file_swapped_for_link,
         {{"out.pzk", "link to other.pzk"}, {"other.pzk", file_of("other's")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir inputs;
        const TempDir outputs;
        PausedRun run(inputs.path(), outputs / "out.pzk", good_bitmap(1));
        ASSERT_TRUE(run.until_output_open(outputs / "out.pzk"));
        c.meddle(outputs.path());
        signal_program(run.tool, SIGTERM);
        const ToolRun result = finish_program(std::move(run.tool));
        EXPECT_EQ(result.signal, SIGTERM);
        EXPECT_EQ(folder_snapshot(outputs.path()), c.left);
    }
}

// A file that the run created behind a link to nothing, and that another run
// has filled since through the link, holds that run's content, and stays:
// when the link comes to point elsewhere the run writes where it points now,
// and when the run fails it leaves the file, as it would in the order of
// their last steps, having found a file behind the link.
TEST(PausedRun, AFileItCreatedBehindALinkThatAnotherRunFilledStays)
{
    for (const bool link_moves : {true, false}) {
        SCOPED_TRACE(link_moves ? "the link moves, the run converts" : "the link stays, the run fails");
        const TempDir inputs;
        const TempDir outputs;
        link_to_nothing(outputs.path());
        PausedRun run(inputs.path(), outputs / "out.pzk", good_bitmap(1));
        ASSERT_TRUE(run.until_output_open(outputs / "sub" / "made.pzk"));
        write_bytes(inputs / "other.bmp", good_bitmap(2));
        EXPECT_EQ(run_tool({"zubrik", (inputs / "other.bmp").string(), "out.pzk"}, outputs.path()).output,
                  result_line(outputs / "out.pzk"));
        if (link_moves) {
            link_retargeted(outputs.path());
        }
        const ToolRun result = run.let_go(link_moves);
        EXPECT_EQ(result.output, link_moves ? result_line(outputs / "out.pzk") : failure_report(5));
        FolderSnapshot left{
            {"out.pzk", "link to sub/made.pzk"}, {"sub", "folder"}, {"sub/made.pzk", file_of(good_grid(2))}};
        if (link_moves) {
            left["out.pzk"] = "link to other.pzk";
            left["other.pzk"] = file_of(good_grid(1));
        }
        EXPECT_EQ(folder_snapshot(outputs.path()), left);
    }
}
#endif

#ifdef __linux__
// The run that a test holds at its last step: it has created out.pzk, been
// given its whole input and is waiting for the lock that `lock` holds.
struct RunAtLock {
    const TempDir inputs;
    const TempDir outputs;
    PausedRun run;
    std::optional<ForeignLock> lock;

    explicit RunAtLock(bool converts) : run(inputs.path(), outputs / "out.pzk", good_bitmap(3))
    {
        if (!run.until_output_open(outputs / "out.pzk")) {
            return;
        }
        lock.emplace(outputs.path(), LockKind::turns);
        if (converts) {
            run.input.send(Bytes(run.bitmap.begin() + FILE_HEADER, run.bitmap.end()));
        }
        run.input.end();
        // Time to reach the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    bool ready() const { return lock && lock->held(); }
};

// The last step of a success and of a failure waits while another holds the
// lock, and goes on once it is let go.
TEST(TurnsLock, TheLastStepWaitsForItsHolder)
{
    for (const bool converts : {true, false}) {
        SCOPED_TRACE(converts ? "a success" : "a failure");
        RunAtLock at(converts);
        ASSERT_TRUE(at.ready());
        EXPECT_EQ(folder_snapshot(at.outputs.path()), (FolderSnapshot{{"out.pzk", file_of("")}}))
            << "nothing done while the lock is held";
        at.lock->release();
        const ToolRun result = finish_program(std::move(at.run.tool));
        EXPECT_EQ(result.output, converts ? result_line(at.outputs / "out.pzk") : failure_report(5));
        EXPECT_EQ(folder_snapshot(at.outputs.path()),
                  (converts ? FolderSnapshot{{"out.pzk", file_of(good_grid(3))}} : FolderSnapshot()));
    }
}

// A stop ends a run that waits for the lock. Its removal of the file the run
// created waits for the holder too, a second or two at most, then leaves the
// file; a second stop waits for the first.
TEST(TurnsLock, AStopEndsTheWaitAndItsRemovalWaitsABoundedTime)
{
    struct Case {
        const char* name;
        std::vector<int> stops; // sent 100 ms apart
        bool released;          // the holder lets go 600 ms after the first stop
        FolderSnapshot left;
    };
    const std::vector<Case> cases{
        {"SIGINT, released", {SIGINT}, true, {}},
        {"SIGTERM, released", {SIGTERM}, true, {}},
        {"SIGTERM, held", {SIGTERM}, false, {{"out.pzk", file_of("")}}},
        {"SIGINT then SIGTERM, released", {SIGINT, SIGTERM}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunAtLock at(true);
        ASSERT_TRUE(at.ready());
        const auto start = std::chrono::steady_clock::now();
        for (const int stop : c.stops) {
            signal_program(at.run.tool, stop);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (c.released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(folder_snapshot(at.outputs.path()), (FolderSnapshot{{"out.pzk", file_of("")}}))
                << "the removal waits for the holder";
            at.lock->release();
        }
        const ToolRun result = finish_program(std::move(at.run.tool));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(result.signal, c.stops.front());
        EXPECT_EQ(folder_snapshot(at.outputs.path()), c.left);
    }
}

// A run whose path changed while it waited on its input lets its first file
// go and opens the path again, to find another's file there; while it waits
// for the lock of that file, nothing of its own is left for a stop to take
// back, so a stop ends it at once.
TEST(TurnsLock, AStopWhileWaitingAfterThePathChangedEndsTheRunAtOnce)
{
    const TempDir inputs;
    const TempDir outputs;
    PausedRun run(inputs.path(), outputs / "out.pzk", good_bitmap(3));
    ASSERT_TRUE(run.until_output_open(outputs / "out.pzk"));
    user_file_moved_in(outputs.path());
    ForeignLock lock(outputs.path(), LockKind::turns);
    ASSERT_TRUE(lock.held());
    run.input.send(Bytes(run.bitmap.begin() + FILE_HEADER, run.bitmap.end()));
    run.input.end();
    // Time to reach the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    signal_program(run.tool, SIGTERM);
    const ToolRun result = finish_program(std::move(run.tool));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(folder_snapshot(outputs.path()),
              (FolderSnapshot{{"out.pzk", file_of("user's")}, {"away.pzk", file_of("")}}));
}

// Standard output takes turns only where runs could mix their bytes: an
// ordinary file that the shell opened for the run is written where it
// stands, at once, while another run holds the lock; a FIFO waits for it.
TEST(TurnsLock, StandardOutputWaitsForItAsAFifoAndNotAsAFile)
{
    const TempDir dir;
    write_bytes(dir / "good.bmp", good_bitmap(1));
    const Bytes grid = good_grid(1);
    const std::string tool = tool_program();
    {
        SCOPED_TRACE("a file appended to");
        ForeignLock lock(dir.path(), LockKind::turns);
        ASSERT_TRUE(lock.held());
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run = run_program(
            "/usr/bin/timeout",
            {"timeout", "-k", "1", "10", "/bin/sh", "-c", "exec \"$0\" good.bmp - >> out.pzk", tool}, dir.path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.errors, "output_file:\n    -\n");
        EXPECT_EQ(read_bytes(dir / "out.pzk"), grid);
    }
    {
        SCOPED_TRACE("a FIFO");
        fs::create_directory(dir / "fifo");
        ASSERT_EQ(mkfifo((dir / "fifo" / "out.pzk").c_str(), 0600), 0);
        const int reader = open((dir / "fifo" / "out.pzk").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        ForeignLock lock(dir / "fifo", LockKind::turns);
        ASSERT_TRUE(lock.held());
        Running run = start_program("/bin/sh", {"sh", "-c", "exec \"$0\" good.bmp - > fifo/out.pzk", tool}, dir.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::uint8_t received[2 * PZK_FILE_BYTES];
        EXPECT_LT(read(reader, received, sizeof received), 0) << "written while another held the lock";
        lock.release();
        const ToolRun result = finish_program(std::move(run));
        EXPECT_EQ(result.errors, "output_file:\n    -\n");
        const ssize_t got = read(reader, received, sizeof received);
        EXPECT_EQ(Bytes(received, received + std::max<ssize_t>(got, 0)), grid);
        close(reader);
    }
}

// Only another run's lock holds a run. Any other lock on the output is some
// other program's, which may hold it for as long as it runs zubrik: flock(1)'s,
// lockf(3)'s (and flock(2)'s as NFS emulates it), a read lock, a lock of the
// whole file by an open file description, even a POSIX lock of the turns byte
// alone. A run goes on under each, so that `flock out.pzk zubrik ... out.pzk`
// and a wrapper that takes lockf before running zubrik end.
TEST(ForeignLocks, NoLockButARunsHoldsARun)
{
    const TempDir dir;
    write_bytes(dir / "good.bmp", good_bitmap(1));
    const std::string tool = tool_program();
    const std::string grid = file_of(good_grid(1));
    for (const LockKind kind : FOREIGN_LOCKS) {
        SCOPED_TRACE(name_of(kind));
        const ForeignLock lock(dir.path(), kind);
        ASSERT_TRUE(lock.held());
        const ToolRun run =
            run_program("/usr/bin/timeout", {"timeout", "-k", "1", "10", tool, "good.bmp", "out.pzk"}, dir.path());
        EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
        EXPECT_EQ(folder_snapshot(dir.path())["out.pzk"], grid);
        fs::remove(dir / "out.pzk");
    }
    std::vector<std::string> scripts{"exec flock out.pzk \"$0\" good.bmp out.pzk",
                                     "exec 9>>out.pzk && flock 9 && exec \"$0\" good.bmp out.pzk"};
    if (fs::exists("/usr/bin/python3")) {
        scripts.emplace_back("exec python3 -c 'import fcntl, subprocess, sys; f = open(\"out.pzk\", \"a\"); "
                             "fcntl.lockf(f, fcntl.LOCK_EX); sys.exit(subprocess.run(sys.argv[1:]).returncode)' "
                             "\"$0\" good.bmp out.pzk");
    }
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        const ToolRun run =
            run_program("/usr/bin/timeout", {"timeout", "-k", "1", "10", "/bin/sh", "-c", script, tool}, dir.path());
        EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
        EXPECT_EQ(folder_snapshot(dir.path())["out.pzk"], grid);
        fs::remove(dir / "out.pzk");
    }
}
#endif

// The pzk file going to standard output, the report goes to standard error
// instead, decided before anything can fail: `zubrik icon.bmp /dev/stdout >
// icon.pzk` gives the 768 bytes alone. Elsewhere the report stays on
// standard output, as every other test here shows.
TEST(StandardOutputAsOutput, TheReportGoesToStandardError)
{
    const TempDir dir;
    write_bytes(dir / "good.bmp", good_bitmap(2));
    write_bytes(dir / "not.bmp", Bytes(100, 'x'));
    Bytes cut = good_bitmap(2);
    cut.pop_back();
    write_bytes(dir / "cut.bmp", cut);
    struct Case {
        const char* input;
        std::string output;
        std::string report;
        std::optional<Bytes> left; // in res.pzk, which the shell made empty
    };
    const std::string redirected = (dir / "res.pzk").string();
    // Written where standard output stands, the file the shell made is
    // never emptied or removed: a failure leaves it as the shell left it.
    std::vector<Case> cases{
        {"good.bmp", "res.pzk", result_line(redirected), good_grid(2)},
        {"not.bmp", "res.pzk", failure_report(3), Bytes()},
        {"cut.bmp", "res.pzk", failure_report(9), Bytes()},
        {"good.bmp", "-", console_text("output_file:\n    -\n"), good_grid(2)},
        {"cut.bmp", "-", failure_report(9), Bytes()},
    };
#ifdef __linux__
    fs::create_symlink("/proc/self/fd/1", dir / "own-stdout");
    cases.push_back({"good.bmp", "/dev/stdout", result_line("/dev/stdout"), good_grid(2)});
    cases.push_back({"good.bmp", "/proc/self/fd/1", result_line("/proc/self/fd/1"), good_grid(2)});
    cases.push_back({"not.bmp", "/dev/stdout", failure_report(3), Bytes()});
    // The link is never removed, and what it leads to keeps its content.
    cases.push_back({"cut.bmp", "own-stdout", failure_report(9), Bytes()});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " into " + c.output);
        Redirections into_file;
        into_file.output_file = dir / "res.pzk";
        const ToolRun run = run_tool({"zubrik", c.input, c.output}, dir.path(), std::nullopt, into_file);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.errors, c.report);
        EXPECT_EQ(fs::exists(dir / "res.pzk") ? std::optional<Bytes>(read_bytes(dir / "res.pzk")) : std::nullopt,
                  c.left);
        fs::remove(dir / "res.pzk");
    }
#ifndef _WIN32
    // Through a pipe, for the next program to read.
    const ToolRun piped = run_tool({"zubrik", "good.bmp", "/dev/stdout"}, dir.path());
    const Bytes grid = good_grid(2);
    EXPECT_EQ(piped.output, std::string(grid.begin(), grid.end()));
    EXPECT_EQ(piped.errors, result_line("/dev/stdout"));
#endif
}

#ifdef __linux__
Bytes text_bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Runs the tool in `dir` with its standard output one end of a socket pair,
// and gives what came out of the other end.
std::string run_into_socket(const std::vector<std::string>& words, const fs::path& dir)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return "no socket pair";
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        if (chdir(dir.c_str()) == 0) {
            execv(tool_program().c_str(), argv.data());
        }
        _exit(127);
    }
    close(ends[1]);
    const std::string received = read_until_end(ends[0]);
    waitpid(child, nullptr, 0);
    return received;
}

// Every name of standard output, "-" among them, gets the grid where standard
// output stands, as the shell set it up: `>>` appends, a loop's `>` gets each
// grid in turn, and a socket works, as for any program writing its output.
TEST(StandardOutputAsOutput, TheGridGoesWhereStandardOutputStands)
{
    const TempDir dir;
    write_bytes(dir / "good.bmp", good_bitmap(2));
    fs::create_symlink("/proc/self/fd/1", dir / "own-stdout");
    const Bytes grid = good_grid(2);
    const std::string one(grid.begin(), grid.end());
    for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "own-stdout"}) {
        SCOPED_TRACE(name);
        const std::string tool = tool_program();
        const ToolRun appended = run_program(
            "/bin/sh", {"sh", "-c", "printf 'log\\n' > f && exec \"$0\" good.bmp \"$1\" >> f", tool, name}, dir.path());
        EXPECT_EQ(read_bytes(dir / "f"), text_bytes("log\n" + one));
        EXPECT_EQ(appended.errors, std::string(name) == "-"
                                       ? "output_file:\n    -\n"
                                       : result_line(std::string(name) == "own-stdout" ? (dir / "own-stdout").string()
                                                                                       : std::string(name)));
        run_program("/bin/sh", {"sh", "-c", "for i in 1 2 3; do \"$0\" good.bmp \"$1\"; done > all", tool, name},
                    dir.path());
        EXPECT_EQ(read_bytes(dir / "all"), text_bytes(one + one + one));
        EXPECT_EQ(run_into_socket({"zubrik", "good.bmp", name}, dir.path()), one);
    }
}

// zubrik needs six descriptors: the three standard streams, the input, the
// output and the lock's beside it; five with standard input or output
// closed, as `<&-` and `>&-` leave them. One fewer and the output fails at
// stage 4 with nothing written: without the lock's descriptor runs would not
// take turns.
TEST(DescriptorLimit, AtTheLimitARunConvertsAndBelowItFailsAtStageFourWritingNothing)
{
    if (SANITIZER_BUILD) {
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to start";
    }
    const TempDir dir;
    write_bytes(dir / "good.bmp", good_bitmap(2));
    const std::string grid = file_of(good_grid(2));
    for (const std::string closed : {"", "<&-", ">&-"}) {
        const int needed = closed.empty() ? 6 : 5;
        for (const int limit : {needed, needed - 1}) {
            // A file the open creates, one there before, and standard output.
            for (const std::string output : {"new.pzk", "old.pzk", "-"}) {
                if (closed == ">&-" && output == "-") {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << (closed.empty() ? "all streams" : closed) << ", " << limit
                                                << " descriptors, into " << output);
                fs::remove(dir / "new.pzk");
                write_bytes(dir / "old.pzk", text_bytes("old"));
                // Closed first: the shell needs a descriptor beyond the limit
                // to close one for a single command.
                std::string script = "ulimit -n " + std::to_string(limit) + " && exec \"$0\" good.bmp \"$1\"";
                if (!closed.empty()) {
                    script = "exec " + closed + " && " + script;
                }
                const ToolRun run = run_program("/bin/sh", {"sh", "-c", script, tool_program(), output}, dir.path());
                const bool converts = limit == needed;
                // The report, where there is a standard output to read it on.
                std::string report = converts ? result_line(dir / output) : failure_report(4);
                if (output == "-") {
                    EXPECT_EQ(run.errors, converts ? "output_file:\n    -\n" : report);
                    EXPECT_EQ(run.output, converts ? grid.substr(std::string("file of ").size()) : "");
                } else if (closed != ">&-") {
                    EXPECT_EQ(run.output, report);
                }
                FolderSnapshot expected{{"good.bmp", file_of(good_bitmap(2))}, {"old.pzk", file_of("old")}};
                if (converts && output != "-") {
                    expected[output] = grid;
                }
                EXPECT_EQ(folder_snapshot(dir.path()), expected);
            }
        }
    }
}
#endif

#ifdef _WIN32
// A named pipe whose every instance has its client is waited on, as a FIFO
// waits for its reader: the tool connects once the instance is free.
TEST(PipeOutput, ABusyNamedPipeIsWaitedFor)
{
    const TempDir dir;
    write_bytes(dir / "in.bmp", good_bitmap(3));
    const std::string pipe = "\\\\.\\pipe\\zubrik-busy-" + std::to_string(GetCurrentProcessId());
    auto* const server =
        CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    auto* const first_client = CreateFileA(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first_client, INVALID_HANDLE_VALUE);
    Running tool = start_program(tool_program(), {"zubrik", "in.bmp", pipe}, dir.path());
    Sleep(500);
    // The first client goes; the instance is free for the next.
    CloseHandle(first_client);
    DisconnectNamedPipe(server);
    Bytes received;
    std::thread second_connection([&] {
        if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            std::uint8_t buffer[4096];
            DWORD got = 0;
            while (ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                received.insert(received.end(), buffer, buffer + got);
            }
        }
    });
    const ToolRun run = finish_program(std::move(tool));
    // A tool that never connected leaves the server waiting: connect once, empty.
    auto* const late = CreateFileA(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (late != INVALID_HANDLE_VALUE) {
        CloseHandle(late);
    }
    second_connection.join();
    CloseHandle(server);
    EXPECT_EQ(run.output, result_line(pipe));
    EXPECT_EQ(received, good_grid(3));
}
#endif

} // namespace
