// Bitmaps of one picture as ImageMagick and Pillow write them, kept in
// tests/data/writers with the grid they must give: colour-indexed and direct,
// behind 40- and 124-byte info headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

const fs::path WRITERS = WRITERS_DIR;

TEST(OtherWriters, TheirBitmapsOfOnePictureAllGiveItsGrid)
{
    const std::vector<std::uint8_t> expected = read_bytes(WRITERS / "expected.pzk");
    ASSERT_EQ(expected.size(), 768u);
    std::vector<fs::path> bitmaps;
    for (const auto& entry : fs::directory_iterator(WRITERS)) {
        if (entry.path().extension() == ".bmp") {
            bitmaps.push_back(entry.path());
        }
    }
    std::sort(bitmaps.begin(), bitmaps.end());
    ASSERT_EQ(bitmaps.size(), 7u);
    for (const fs::path& bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.filename().string());
        TempDir dir;
        EXPECT_EQ(run_tool({"zubrik", bitmap.string(), "out.pzk"}, dir.path()).output, result_line(dir / "out.pzk"));
        EXPECT_EQ(read_bytes(dir / "out.pzk"), expected);
    }
}

} // namespace
