#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

// Runs the tool, which must exit with status 0 and print nothing on standard
// error whatever happens, and gives what it printed.
inline std::string zubrik(const std::vector<std::string>& words, const std::filesystem::path& directory)
{
    const ToolRun run = run_tool(words, directory);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
    return run.output;
}
