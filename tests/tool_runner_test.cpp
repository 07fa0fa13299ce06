// The runner's standard input feed, which the pipe tests stand on: every byte
// arrives, then the end; a program that stops reading early ends the feed
// without taking the test down; without a feed the input is empty.

#include <gtest/gtest.h>

#include <string>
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

} // namespace
