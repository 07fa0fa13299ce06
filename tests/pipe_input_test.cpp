// An input that cannot seek must give exactly what the same bytes give from a
// file: the same grid, the same failure stage, the same fate of the output.
// The runner gives the pipe: standard input, opened by the tool as /dev/stdin,
// or on Windows a named pipe opened by its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/bmp_headers.h"
#include "tests/end_to_end_bitmaps.h"
#include "tests/test_pictures.h"
#include "tests/tool_runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a run left: its report with the output's path taken out, and the
// bytes at the output path (or none), which an earlier file filled before.
struct Outcome {
    int exit_status;
    std::string report;
    std::optional<Bytes> output;
    bool operator==(const Outcome&) const = default;
};

const Bytes EARLIER(700, 0x42);

Outcome outcome_of(const ToolRun& run, const fs::path& directory)
{
    const fs::path output = directory / "out.pzk";
    const bool converted = run.output == result_line(output);
    return Outcome{run.exit_status, converted ? "converted" : run.output,
                   fs::exists(output) ? std::optional<Bytes>(read_bytes(output)) : std::nullopt};
}

Outcome from_file(const Bytes& bitmap)
{
    TempDir dir;
    write_bytes(dir / "in.bmp", bitmap);
    write_bytes(dir / "out.pzk", EARLIER);
    return outcome_of(run_tool({"zubrik", "in.bmp", "out.pzk"}, dir.path()), dir.path());
}

Outcome from_pipe(const Bytes& bitmap)
{
    TempDir dir;
    write_bytes(dir / "out.pzk", EARLIER);
    return outcome_of(run_tool_on_pipe(bitmap, dir.path()), dir.path());
}

void expect_same_outcome(const Bytes& bitmap)
{
    const Outcome file = from_file(bitmap);
    EXPECT_EQ(file.exit_status, 0);
    EXPECT_NE(file.report, "") << "a run reports its outcome";
    const Outcome pipe = from_pipe(bitmap);
    EXPECT_EQ(pipe.report, file.report);
    EXPECT_EQ(pipe.output, file.output);
    EXPECT_EQ(pipe.exit_status, file.exit_status);
}

std::vector<fs::path> bitmaps_in(const fs::path& folder)
{
    std::vector<fs::path> bitmaps;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
            bitmaps.push_back(entry.path());
        }
    }
    std::sort(bitmaps.begin(), bitmaps.end());
    return bitmaps;
}

TEST(PipedInput, EverySuiteAndWriterBitmapGivesItsFileOutcome)
{
    std::vector<fs::path> bitmaps = bitmaps_in(BMPSUITE_DIR);
    const std::vector<fs::path> writers = bitmaps_in(WRITERS_DIR);
    bitmaps.insert(bitmaps.end(), writers.begin(), writers.end());
    ASSERT_GT(bitmaps.size(), 90u);
    for (const fs::path& bitmap : bitmaps) {
        SCOPED_TRACE(bitmap.string());
        expect_same_outcome(read_bytes(bitmap));
    }
}

Bytes cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

Bytes indexed(std::uint32_t header_size, int bit_count, int width, int height, std::uint32_t clr_used = 0)
{
    BmpFields fields;
    fields.header_size = header_size;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    fields.width = width;
    fields.height = height;
    fields.clr_used = clr_used;
    const int colours = clr_used != 0 ? static_cast<int>(clr_used) : 1 << bit_count;
    return make_bmp(fields, palette_of(colours),
                    rows_indexed(width, height, bit_count, [](int x, int y) { return (x * 7 + y * 3) % 4; }));
}

Bytes direct(int bit_count, int width, int height)
{
    BmpFields fields;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    fields.width = width;
    fields.height = height;
    const auto stride = static_cast<std::size_t>(bmp_stride(fields.bit_count, width));
    Bytes rows(stride * static_cast<std::size_t>(height < 0 ? -height : height));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return make_bmp(fields, {}, rows);
}

TEST(PipedInput, GeneratedBitmapsGiveTheirFileOutcome)
{
    const Bytes wide = bmp_24(8000, 40, false, test_picture);
    const Bytes wide_top_down = bmp_24(8000, 40, true, test_picture);
    const Bytes small = bmp_24(13, 11, false, test_picture);
    const Bytes palette_124 = indexed(124, 8, 20, 14);
    std::vector<std::pair<const char*, Bytes>> cases{
        {"empty", {}},
        {"file header cut", cut(small, 9)},
        {"info header cut", cut(small, 30)},
        {"24 bits, 13 x 11", small},
        {"24 bits, 8000 x 40, bottom-up", wide},
        {"24 bits, 8000 x 40, top-down", wide_top_down},
        {"16 bits, 20 x 5", direct(16, 20, 5)},
        {"32 bits, 16 x 16, top-down", direct(32, 16, -16)},
        {"64 bits, 3 x 3", direct(64, 3, 3)},
        {"1 bit, 40-byte header", indexed(40, 1, 30, 20)},
        {"4 bits, 52-byte header", indexed(52, 4, 17, 9)},
        {"8 bits, 108-byte header", indexed(108, 8, 5, 18)},
        {"8 bits, 124-byte header", palette_124},
        {"8 bits, 300 colours", indexed(40, 8, 4, 4, 300)},
        {"table cut inside a longer header", cut(palette_124, 100)},
        {"table cut", cut(palette_124, 138 + 1000)},
        {"rows in the file header", with_off_bits(small, 1)},
        {"rows in the info header", with_off_bits(small, 30)},
        {"rows inside the colour table", with_off_bits(palette_124, 200)},
        {"rows starting in the table and running past it", with_off_bits(palette_124, 1100)},
        {"rows beyond the end", with_off_bits(small, 100000)},
        {"rows at the last offset", with_off_bits(small, UINT32_MAX)},
        {"cut in the rows read through", cut(wide, wide.size() / 2)},
        {"cut in the unread tail of the top row", cut(wide, wide.size() - 100)},
        {"cut in the padding of the top row", cut(small, small.size() - 1)},
        {"top-down, cut after the converted rows", cut(wide_top_down, 54 + 16 * 24000)},
        {"top-down, cut in the last converted row", cut(wide_top_down, 54 + 16 * 24000 - 1)},
        {"height 0", direct(24, 5, 0)},
        {"width 0", direct(24, 0, 5)},
        {"width 0, height 0", direct(24, 0, 0)},
        {"bit count 0", direct(0, 4, 4)},
        {"widest and tallest",
         [] {
             BmpFields fields;
             fields.width = INT32_MAX;
             fields.height = INT32_MAX;
             fields.bit_count = 65535;
             return make_bmp(fields, {}, Bytes(64, 1));
         }()},
    };
    for (const BitmapCase& c : end_to_end_bitmaps()) {
        cases.emplace_back(c.name, c.bitmap);
    }
    for (const auto& [name, bitmap] : cases) {
        SCOPED_TRACE(name);
        expect_same_outcome(bitmap);
    }
}

// "-" as input_file reads standard input, on every platform the one way to
// hand zubrik another program's output: forward, as any pipe, and in binary.
// "./-" is the file called "-".
TEST(DashInput, ReadsStandardInputAndDotSlashDashIsAFile)
{
    const Bytes small = bmp_24(13, 11, false, test_picture);
    const Bytes wide = bmp_24(8000, 40, false, test_picture);
    // Bytes a text stream would change: CR LF pairs, and 0x1A, which ends
    // text on Windows.
    const Bytes text_like = bmp_24(5, 4, false, [](int x, int y) {
        return x == y ? Rgb{0x0D, 0x0A, 0x1A} : Rgb{0x1A, 0x0D, 0x0A};
    });
    for (const auto& [name, bitmap] :
         std::vector<std::pair<const char*, Bytes>>{{"13 x 11", small},
                                                    {"8000 x 40, bottom-up", wide},
                                                    {"text-like bytes", text_like},
                                                    {"cut in the rows", cut(wide, wide.size() / 2)},
                                                    {"not a bitmap", Bytes(100, 'x')}}) {
        SCOPED_TRACE(name);
        TempDir dir;
        write_bytes(dir / "out.pzk", EARLIER);
        // A file called "-" is not what "-" reads.
        write_bytes(dir / "-", small);
        EXPECT_EQ(outcome_of(run_tool({"zubrik", "-", "out.pzk"}, dir.path(), bitmap), dir.path()), from_file(bitmap));
    }
    TempDir dir;
    write_bytes(dir / "-", small);
    EXPECT_EQ(outcome_of(run_tool({"zubrik", "./-", "out.pzk"}, dir.path()), dir.path()), from_file(small));
}

// "-" as the only word: standard input is read, and the grid goes where it
// goes for any input_file alone, pzk.tmp beside the invocation name; a file
// called "-" in the current folder, there or not, plays no part.
TEST(DashInput, AloneItReadsStandardInputIntoTheDefaultOutput)
{
    const Bytes piped = bmp_24(13, 11, false, test_picture);
    const Bytes other = bmp_24(5, 4, false, test_picture);
    struct Case {
        const char* name;
        const char* invocation;
        const char* folder; // of the default output, within the test's folder
        bool dash_file;     // a file called "-", another bitmap, in the current folder
    };
    const std::vector<Case> cases{
        {"a bare name, beside a file called -", "zubrik", ".", true},
        {"a bare name, no file called -", "zubrik", ".", false},
        {"a relative name, beside a file called -", "bin/zubrik", "bin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "bin");
        if (c.dash_file) {
            write_bytes(dir / "-", other);
        }
        const fs::path output = fs::path(dir / c.folder).lexically_normal() / "pzk.tmp";
        const ToolRun run = run_tool({c.invocation, "-"}, dir.path(), piped);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, result_line(output));
        EXPECT_EQ(fs::exists(output) ? read_bytes(output) : Bytes(), expected_pzk(13, 11, test_picture));
        if (c.dash_file) {
            EXPECT_EQ(read_bytes(dir / "-"), other);
        }
    }
}

#ifdef _WIN32
TEST(PipedInput, ABusyNamedPipeIsWaitedFor)
{
    // Every instance of the pipe is taken when the tool opens it: it waits for
    // one, as for a FIFO's writer, instead of failing to open its input.
    const Bytes bitmap = bmp_24(13, 11, false, test_picture);
    TempDir dir;
    const ToolRun run = run_tool_on_busy_pipe(bitmap, dir.path());
    EXPECT_EQ(run.output, result_line(dir / "out.pzk"));
    EXPECT_EQ(read_bytes(dir / "out.pzk"), expected_pzk(13, 11, test_picture));
}
#endif

} // namespace
