// Every bitmap of the suite in tests/data/bmpsuite against the golden table
// beside it, expected.txt: one line per file with its outcome, either
// "pzk" and the SHA-256 of the 768-byte result, or "stage" and the failure
// stage. A change of outcome on any of these real bitmaps fails here and
// shows in review as a changed line of that table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/expected_texts.h"
#include "tests/sha256.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

const fs::path SUITE = BMPSUITE_DIR;

// Bitmap names relative to the suite folder, with '/' between the parts.
std::vector<std::string> suite_files()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(SUITE)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
            files.push_back(entry.path().lexically_relative(SUITE).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::map<std::string, std::string> golden_table()
{
    std::map<std::string, std::string> table;
    std::ifstream file(SUITE / "expected.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string name, kind, value;
        fields >> name >> kind >> value;
        table[name] = kind + " " + value;
    }
    return table;
}

// What one conversion gave, in the table's words; anything that is neither a
// result line nor one of the ten failure reports says so.
std::string outcome_of(const ToolRun& run, const fs::path& output)
{
    if (run.output == result_line(output)) {
        const std::vector<std::uint8_t> pzk = read_bytes(output);
        if (pzk.size() != 768) {
            return "pzk of " + std::to_string(pzk.size()) + " bytes";
        }
        const std::optional<Sha256> digest = sha256_of(pzk);
        return digest ? "pzk " + to_hex(*digest) : "pzk unhashed";
    }
    for (int stage = 0; stage < 10; ++stage) {
        if (run.output == failure_report(stage)) {
            return "stage " + std::to_string(stage);
        }
    }
    return "unexpected output: " + run.output;
}

TEST(BmpSuite, EveryFileGivesTheOutcomeOfTheGoldenTable)
{
    const std::vector<std::string> files = suite_files();
    const std::map<std::string, std::string> table = golden_table();
    ASSERT_FALSE(files.empty()) << "no bitmaps in " << SUITE;
    ASSERT_FALSE(table.empty()) << "no golden table in " << SUITE;

    // The outcomes as a table of their own, to compare or take over.
    const fs::path outcomes = fs::absolute("bmpsuite-outcomes.txt");
    std::ofstream written(outcomes);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const fs::path file = SUITE / name;
        TempDir dir;
        const std::vector<std::uint8_t> before = read_bytes(file);
        const ToolRun run = run_tool({"zubrik", file.string(), "out.pzk"}, dir.path());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.errors, "");
        const std::string outcome = outcome_of(run, dir / "out.pzk");
        written << name << ' ' << outcome << '\n';

        const auto expected = table.find(name);
        if (expected == table.end()) {
            ADD_FAILURE() << "not in the golden table";
        } else {
            EXPECT_EQ(outcome, expected->second);
        }
        if (outcome.starts_with("stage ")) {
            EXPECT_FALSE(fs::exists(dir / "out.pzk")) << "a failed output is removed";
        }
        EXPECT_EQ(read_bytes(file), before) << "the input is never changed";
        EXPECT_LE(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    for (const auto& [name, outcome] : table) {
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), name)) << name << " is in the table, not the suite";
    }
    if (HasFailure()) {
        ADD_FAILURE() << "this run's outcomes are in " << outcomes.string();
    }
}

} // namespace
