// Bitmaps of one picture as ImageMagick, Pillow and ffmpeg write them, kept in
// tests/data/writers with the grid they must give: colour-indexed and direct,
// behind 40- and 124-byte info headers, and 16-bit ones with colour masks.
// A bitmap that lost colour to its 16 bits has a grid of its own beside it,
// NAME.pzk; every other one gives the picture's, expected.pzk.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

const fs::path WRITERS = WRITERS_DIR;

TEST(OtherWriters, TheirBitmapsOfOnePictureGiveItsGrid)
{
    const std::vector<std::uint8_t> picture = read_bytes(WRITERS / "expected.pzk");
    ASSERT_EQ(picture.size(), 768u);
    std::vector<fs::path> bitmaps;
    for (const auto& entry : fs::directory_iterator(WRITERS)) {
        if (entry.path().extension() == ".bmp") {
            bitmaps.push_back(entry.path());
        }
    }
    std::sort(bitmaps.begin(), bitmaps.end());
    ASSERT_EQ(bitmaps.size(), 11u);
    int own_grids = 0;
    for (const fs::path& bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.filename().string());
        fs::path own = bitmap;
        own.replace_extension(".pzk");
        const bool has_own = fs::exists(own);
        own_grids += has_own ? 1 : 0;
        const std::vector<std::uint8_t> expected = has_own ? read_bytes(own) : picture;
        ASSERT_EQ(expected.size(), 768u);
        TempDir dir;
        EXPECT_EQ(run_tool({"zubrik", bitmap.string(), "out.pzk"}, dir.path()).output, result_line(dir / "out.pzk"));
        EXPECT_EQ(read_bytes(dir / "out.pzk"), expected);
    }
    EXPECT_EQ(own_grids, 4);
}

} // namespace
