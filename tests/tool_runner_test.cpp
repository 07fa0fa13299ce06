// The runner's standard input feed, which the pipe tests stand on: every byte
// arrives, then the end; a program that stops reading early ends the feed
// without taking the test down; without a feed the input is empty; a program
// that never ends is ended at its time limit, with all it started.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tool_runner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ToolRunner, FeedsStandardInputWholeAndThenEnds)
{
    TempDir dir;
    for (const std::size_t size : {0u, 1u, 65536u, (1u << 20) + 7u}) {
        SCOPED_TRACE(size);
        Bytes input(size);
        for (std::size_t i = 0; i < size; ++i) {
            input[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        }
        const ToolRun run = run_program("/bin/cat", {"cat"}, dir.path(), input);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_TRUE(run.output == std::string(input.begin(), input.end())) << run.output.size() << " bytes came out";
    }
}

TEST(ToolRunner, AProgramThatStopsReadingEndsTheFeed)
{
    TempDir dir;
    const ToolRun run = run_program("/usr/bin/head", {"head", "-c", "3"}, dir.path(), Bytes(4 << 20, 'a'));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "aaa");
}

TEST(ToolRunner, WithoutAFeedStandardInputIsEmpty)
{
    TempDir dir;
    const ToolRun run = run_program("/bin/cat", {"cat"}, dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
}

// True once the process is gone or has ended and only waits to be reaped,
// within two seconds.
bool ends(const std::string& pid)
{
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ToolRunner, AProgramStillRunningAtItsTimeLimitIsEndedWithWhatItStarted)
{
    struct Case {
        const char* script; // prints the process IDs it leaves running, a line each
        bool ends_in_time;
    };
    const std::vector<Case> cases{
        {"sleep 0.2", true},
        {"sleep 30", false},
        {"exec >&- 2>&-; sleep 30", false},
        {"sleep 30 & echo $!; wait", false},
        {"sleep 30 & echo $!; exec sleep 30", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto start = std::chrono::steady_clock::now();
        const ToolRun run =
            finish_program(start_program("/bin/sh", {"sh", "-c", c.script}, dir.path()), std::chrono::seconds(1));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(3));
        EXPECT_EQ(run.signal, 0);
        if (c.ends_in_time) {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.errors, "");
            continue;
        }
        EXPECT_GE(took, std::chrono::seconds(1));
        EXPECT_EQ(run.exit_status, -1);
        EXPECT_NE(run.errors.find("still running after 1000 ms"), std::string::npos) << run.errors;
        std::istringstream left(run.output);
        for (std::string pid; std::getline(left, pid);) {
            EXPECT_TRUE(ends(pid)) << "process " << pid << " still runs";
        }
    }
}

} // namespace
