/*
 * Checks one grid row at a time: the tests hand write_pixel_row the raw bytes of a bitmap row and
 * compare what reaches a recording stream with a row worked out by hand. The convert_row helpers
 * make a new recorder for each call, so no test depends on what another left behind. Expected rows
 * mostly come from framed, which puts black around the wanted pixels. Besides the bytes, the tests
 * look at the result and the number of writes, since a row is sent pixel by pixel and must stop at
 * a failed write.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "convert/pixel_row.h"
#include "tests/recording_stream.h"
#include "tests/test_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes alone cannot tell sixteen small writes from one large one, nor show where a failed row
// stopped, so the write count is kept beside them.
struct Row {
    bool ok;
    Bytes bytes;
    int writes;
};

// The fixed layout of a bit count: 5-5-5 at 16 bits, blue, green, red above.
PixelFormat fixed_format(int bit_count)
{
    // The masks stand in the order red, green, blue and apply to the pixel read low byte first.
    // Red at 0xFF0000 is therefore the third byte in the file.
    return PixelFormat{bit_count, bit_count == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                                  : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF}};
}

// short_write counts from 1 and names the write that falls short; 0 leaves them all whole. The
// width is narrowed to 16 bits, which holds the 1 to 16 used here.
Row convert_row(const Bytes& source, const PixelFormat& format, int width, const std::uint8_t* table = nullptr,
                std::uint16_t colour_count = 0, int short_write = 0)
{
    RecordingStream recorder;
    recorder.short_write = short_write;
    const bool ok = write_pixel_row(source.data(), table, colour_count, format, static_cast<std::int16_t>(width),
                                    GRID_SIZE, recorder.stream());
    return Row{ok, recorder.bytes, recorder.writes};
}

Row convert_row(const Bytes& source, int bit_count, int width, const std::uint8_t* table = nullptr,
                std::uint16_t colour_count = 0, int short_write = 0)
{
    return convert_row(source, fixed_format(bit_count), width, table, colour_count, short_write);
}

// A grid row: `left` black pixels, the given pixels, black up to 16.
Bytes framed(int left, const std::vector<Rgb>& pixels)
{
    // New bytes are zero, which is black. Six blanks and four pixels make 18 + 12 = 30 bytes, and
    // the resize to 48 adds the 18 of the right side.
    Bytes row(static_cast<std::size_t>(3 * left));
    for (const Rgb& p : pixels) {
        row.insert(row.end(), {p.red, p.green, p.blue});
    }
    row.resize(48);
    return row;
}

TEST(RowFrame, CentresTheConvertedPixelsWithTheOddBlankOnTheRight)
{
    // Each case is width, left blanks, right blanks, adding up to 16. Left is half the blank
    // rounded down: width 5 leaves 11, so 5 and 6.
    const std::array<std::array<int, 3>, 8> cases{{
        {16, 0, 0},
        {15, 0, 1},
        {14, 1, 1},
        {9, 3, 4},
        {8, 4, 4},
        {5, 5, 6},
        {2, 7, 7},
        {1, 7, 8},
    }};
    // The values 1 to 64 are distinct and never zero, so a shifted pixel or a blank in the wrong
    // place shows up.
    Bytes source(64);
    for (std::size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<std::uint8_t>(i + 1);
    }
    for (const auto& [width, left, right] : cases) {
        SCOPED_TRACE(width);
        Bytes expected(static_cast<std::size_t>(3 * left));
        for (int j = 0; j < width; ++j) {
            expected.insert(expected.end(), {source[3 * j + 2], source[3 * j + 1], source[3 * j]});
        }
        expected.resize(expected.size() + static_cast<std::size_t>(3 * right));
        const Row row = convert_row(source, 24, width);
        EXPECT_TRUE(row.ok);
        EXPECT_EQ(row.bytes, expected);
        EXPECT_EQ(row.writes, 16); // one write per pixel
    }
}

TEST(DirectColour, TwentyFourBitPixelsAreStoredBlueGreenRed)
{
    const Bytes source{0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0x12, 0x22, 0x32, 0x13, 0x23, 0x33};
    const Row row = convert_row(source, 24, 4);
    EXPECT_TRUE(row.ok);
    EXPECT_EQ(row.bytes, framed(6, {{0x30, 0x20, 0x10}, {0x31, 0x21, 0x11}, {0x32, 0x22, 0x12}, {0x33, 0x23, 0x13}}));
}

TEST(DirectColour, ThirtyTwoBitPixelsIgnoreTheirFourthByte)
{
    // The fourth bytes are the two extremes, 0xff and 0x00, so any influence on the colour would
    // show.
    const Bytes source{0x10, 0x20, 0x30, 0xff, 0x01, 0x02, 0x03, 0x00};
    const Row row = convert_row(source, 32, 2);
    EXPECT_EQ(row.bytes, framed(7, {{0x30, 0x20, 0x10}, {0x03, 0x02, 0x01}}));
}

TEST(DirectColour, SixteenBitPixelsOfTheFixedLayoutAreFiveFiveFive)
{
    struct Case {
        std::uint8_t low, high;
        Rgb expected;
    };
    // The top bit belongs to no field: 0xffff is white like 0x7fff, and 0x8000 is black. 0x1234
    // splits into 4, 17 and 20, which widen to 33, 140 and 165.
    const std::vector<Case> cases{
        {0xff, 0x7f, {255, 255, 255}}, {0xff, 0xff, {255, 255, 255}}, {0x00, 0x80, {0, 0, 0}},
        {0x00, 0x7c, {255, 0, 0}},     {0xe0, 0x03, {0, 255, 0}},     {0x1f, 0x00, {0, 0, 255}},
        {0x10, 0x42, {132, 132, 132}}, {0x21, 0x04, {8, 8, 8}},       {0x34, 0x12, {33, 140, 165}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.low} << ' ' << int{c.high});
        EXPECT_EQ(convert_row({c.low, c.high}, 16, 1).bytes, framed(7, {c.expected}));
    }
}

TEST(DirectColour, MasksPlaceTheColoursAndFieldsWidenByRepeatingTheirBits)
{
    struct Case {
        const char* name;
        PixelFormat format;
        Bytes pixel;
        Rgb expected;
    };
    // Pixel bytes come low byte first, so {0x9a, 0xf8} is 0xf89a: its fields 8, 9 and 10 double to
    // 0x88, 0x99 and 0xaa, and the leading f lies outside the masks. In 10-10-10 the red field is
    // 7, whose top 8 bits give 1.
    const std::vector<Case> cases{
        {"5-6-5 green", {16, {0xF800, 0x07E0, 0x001F}}, {0xe0, 0x07}, {0, 255, 0}},
        {"5-6-5 red", {16, {0xF800, 0x07E0, 0x001F}}, {0x00, 0xf8}, {255, 0, 0}},
        // 6 bits 100000 widen to 10000010, 5 bits 10000 to 10000100.
        {"5-6-5 middle", {16, {0xF800, 0x07E0, 0x001F}}, {0x10, 0x84}, {132, 130, 132}},
        {"4-4-4", {16, {0x0F00, 0x00F0, 0x000F}}, {0x9a, 0xf8}, {136, 153, 170}},
        {"1-bit fields", {16, {0x0004, 0x0002, 0x0001}}, {0x05, 0x00}, {255, 0, 255}},
        // 3 bits 101 widen to 10110110; 10 bits give their top 8.
        {"3-bit and 10-bit fields",
         {32, {0x00000007, 0x00001FF8, 0x7FE00000}},
         {0x05, 0x10, 0xE0, 0x7F},
         {182, 128, 255}},
        {"10-10-10", {32, {0x3FF00000, 0x000FFC00, 0x000003FF}}, {0xff, 0x57, 0x75, 0x00}, {1, 85, 255}},
        {"24 bits, blue green red", fixed_format(24), {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert_row(c.pixel, c.format, 1).bytes, framed(7, {c.expected}));
    }
}

TEST(DirectColour, SixteenBitPixelsAreTwoBytesEach)
{
    Bytes source;
    std::vector<Rgb> pixels;
    for (int j = 0; j < 16; ++j) {
        const std::uint16_t value = rgb555_pixel(j);
        source.insert(source.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
        pixels.push_back(rgb555_colour(j));
    }
    // Width 7 reads only the first 14 source bytes and leaves 4 blanks on the left, 5 on the
    // right.
    for (const int width : {16, 7}) {
        SCOPED_TRACE(width);
        const Row row = convert_row(source, 16, width);
        EXPECT_TRUE(row.ok);
        EXPECT_EQ(row.bytes, framed((16 - width) / 2, std::vector<Rgb>(pixels.begin(), pixels.begin() + width)));
    }
}

struct IndexedCase {
    const char* name;
    int bit_count;
    Bytes source;
    int width;
    std::uint16_t colour_count;
    std::vector<int> indices; // -1 for black
};

TEST(IndexedColour, UnpacksIndicesLeftmostInTheHighBitsAndLooksThemUp)
{
    // The table has entries beyond most cases' colour_count, so black for an index past the count
    // must come from the count, not from the table's end.
    const Bytes table = palette_of(300);
    // 0xB2 is 10110010, read from the left. With one colour, index 1 is already out of range and
    // turns black. In the odd width, 0x21 0xF0 gives 2, 1 and 15, and the last nibble goes unused.
    const std::vector<IndexedCase> cases{
        {"1 bit", 1, {0xB2, 0x5C}, 16, 2, {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0}},
        {"1 bit, one colour", 1, {0xB2, 0x5C}, 16, 1, {-1, 0, -1, -1, 0, 0, -1, 0, 0, -1, 0, -1, -1, -1, 0, 0}},
        {"4 bits, ten colours",
         4,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
         16,
         10,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, 0}},
        {"4 bits, odd width", 4, {0x21, 0xF0}, 3, 3, {2, 1, -1}},
        {"8 bits, four colours", 8, {4, 5, 128, 255, 3}, 5, 4, {-1, -1, -1, -1, 3}},
        {"8 bits, more colours than indices", 8, {0, 5, 255}, 3, 300, {0, 5, 255}},
    };
    for (const IndexedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rgb> pixels;
        for (const int index : c.indices) {
            pixels.push_back(index < 0 ? Rgb{0, 0, 0} : palette_colour(index));
        }
        const Row row = convert_row(c.source, c.bit_count, c.width, table.data(), c.colour_count);
        EXPECT_TRUE(row.ok);
        EXPECT_EQ(row.bytes, framed((16 - c.width) / 2, pixels));
    }
}

TEST(IndexedColour, WithoutAColourTableEveryPixelIsBlack)
{
    // 0x5A yields index 0 as well as 1 at one bit, so even the first index must be black when the
    // count is 0 and the table null.
    for (const int bit_count : {1, 4, 8}) {
        SCOPED_TRACE(bit_count);
        const Row row = convert_row(Bytes(16, 0x5A), bit_count, 16, nullptr, 0);
        EXPECT_TRUE(row.ok);
        EXPECT_EQ(row.bytes, Bytes(48, 0));
        EXPECT_EQ(row.writes, 16);
    }
}

TEST(RowFrame, DepthsWithoutADecodingGiveAFullBlackRow)
{
    // Mostly neighbours of the decoded depths, plus the largest 16-bit value. The source is 0xEE
    // throughout, so any byte copied from it would break the black row.
    for (const int bit_count : {0, 2, 3, 7, 9, 15, 17, 31, 33, 64, 65535}) {
        for (const int width : {16, 5, 1}) {
            SCOPED_TRACE(testing::Message() << bit_count << " bits, width " << width);
            const Row row = convert_row(Bytes(64, 0xEE), bit_count, width);
            EXPECT_TRUE(row.ok);
            EXPECT_EQ(row.bytes, Bytes(48, 0));
            EXPECT_EQ(row.writes, 16);
        }
    }
}

TEST(RowFrame, AShortWriteEndsTheRowAtOnce)
{
    // At width 4 the failing write falls in the left blanks for k up to 6, in the pixels for 7 to
    // 10 and in the right blanks after that. Depth 2 covers the all-black row. A count equal to k
    // proves that nothing is written after the failure.
    const Bytes table = palette_of(256);
    for (const int bit_count : {1, 4, 8, 16, 24, 32, 2}) {
        for (const int width : {4, 16}) {
            for (int k = 1; k <= 16; ++k) {
                SCOPED_TRACE(testing::Message() << bit_count << " bits, width " << width << ", write " << k);
                const Row row = convert_row(Bytes(64, 0x11), bit_count, width, table.data(), 256, k);
                EXPECT_FALSE(row.ok);
                EXPECT_EQ(row.writes, k);
            }
        }
    }
}

} // namespace
