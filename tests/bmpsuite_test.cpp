#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> suite_files()
{
    std::vector<fs::path> files;
    if (fs::is_directory(BMPSUITE_DIR)) {
        for (const auto& entry : fs::recursive_directory_iterator(BMPSUITE_DIR)) {
            if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool is_failure_report(const std::string& output)
{
    const std::string start = console_text("error:\n    ");
    const std::string end = console_text("\n");
    return output.size() > start.size() + end.size() && output.starts_with(start) && output.ends_with(end) &&
           output.find('\n', start.size()) == output.size() - 1;
}

// Every real-world bitmap gives one 768-byte pzk file or one failure report,
// leaves its input as it was and nothing else behind.
TEST(BmpSuite, EveryFileGivesAPzkFileOrOneFailureReport)
{
    const std::vector<fs::path> files = suite_files();
    if (files.empty()) {
        GTEST_SKIP() << "no bitmaps in " << BMPSUITE_DIR;
    }
    int converted = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        TempDir dir;
        const std::vector<std::uint8_t> before = read_bytes(file);
        const ToolRun run = run_tool({"zubrik", file.string(), "out.pzk"}, dir.path());
        EXPECT_EQ(run.exit_status, 0);
        if (run.output == result_line(dir / "out.pzk")) {
            EXPECT_EQ(fs::file_size(dir / "out.pzk"), 768u);
            ++converted;
        } else {
            EXPECT_TRUE(is_failure_report(run.output)) << run.output;
            EXPECT_FALSE(fs::exists(dir / "out.pzk"));
        }
        EXPECT_EQ(read_bytes(file), before);
        EXPECT_LE(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    EXPECT_GT(converted, 50);
}

} // namespace
