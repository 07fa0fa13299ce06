#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "convert/bmp_headers.h"
#include "convert/memory_streams.h"
#include "convert/stage.h"
#include "convert/stream_job.h"
#include "tests/recording_stream.h"
#include "tests/test_pictures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Result {
    bool ok;
    std::int32_t stage;
    bool created;
    Bytes pzk;
    bool operator==(const Result&) const = default;
};

Result convert_from(InputStream (*stream_of)(MemoryInput&), const Bytes& bitmap)
{
    MemoryInput input{bitmap};
    MemoryOutput output;
    error_stage = STAGE_OPEN_INPUT;
    const bool ok = convert_bmp_stream(stream_of(input), memory_output_target(output));
    return Result{ok, error_stage, output.created, Bytes(output.bytes, output.bytes + output.written)};
}

// The result from memory read as a file, which must also be the result of
// reading it forward once, as a pipe.
Result convert(const Bytes& bitmap)
{
    const Result seeking = convert_from(memory_input_stream, bitmap);
    EXPECT_EQ(convert_from(forward_memory_input_stream, bitmap), seeking) << "read forward, not as a file";
    return seeking;
}

void expect_picture(const Bytes& bitmap, const Bytes& expected)
{
    const Result result = convert(bitmap);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.stage, STAGE_WRITE_OUTPUT);
    EXPECT_EQ(result.pzk, expected);
}

TEST(Conversion, TakesTheTopLeftCornerAndCentresIt)
{
    const std::vector<std::pair<int, int>> sizes{{16, 16}, {13, 13}, {1, 1},  {16, 20}, {20, 16},
                                                 {5, 3},   {3, 5},   {21, 1}, {22, 30}, {127, 64}};
    for (const auto& [width, height] : sizes) {
        for (const bool top_down : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << (top_down ? " top-down" : " bottom-up"));
            expect_picture(bmp_24(width, height, top_down, test_picture), expected_pzk(width, height, test_picture));
        }
    }
}

TEST(Conversion, ThirtyTwoBitBitfieldsWithoutMasksAreBlueGreenRedAndAByteIgnored)
{
    // 16 x 16 at 32 bits, BI_BITFIELDS with the pixel array at 54, where no
    // masks can be: every row whole, each pixel's fourth byte set.
    Bytes rows(64 * 16);
    for (int stored = 0; stored < 16; ++stored) {
        for (int x = 0; x < 16; ++x) {
            const Rgb c = test_picture(x, 15 - stored);
            std::uint8_t* p = rows.data() + 64 * stored + 4 * x;
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            p[3] = 0xA5;
        }
    }
    BmpFields fields;
    fields.width = 16;
    fields.height = 16;
    fields.bit_count = 32;
    fields.compression = 3;
    expect_picture(make_bmp(fields, {}, rows), expected_pzk(16, 16, test_picture));
}

int rgb555_mix(int x, int y)
{
    return (x + 4 * y) % 27;
}

Rgb rgb555_picture(int x, int y)
{
    return rgb555_colour(rgb555_mix(x, y));
}

TEST(Conversion, SixteenBitPicturesComeOutPixelForPixel)
{
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{5, 3}, {16, 16}, {21, 18}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const auto stride = static_cast<std::size_t>(bmp_stride(16, width));
        Bytes rows(stride * static_cast<std::size_t>(height));
        for (int stored = 0; stored < height; ++stored) {
            for (int x = 0; x < width; ++x) {
                const std::uint16_t value = rgb555_pixel(rgb555_mix(x, height - 1 - stored));
                rows[stride * static_cast<std::size_t>(stored) + 2 * static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(value);
                rows[stride * static_cast<std::size_t>(stored) + 2 * static_cast<std::size_t>(x) + 1] =
                    static_cast<std::uint8_t>(value >> 8);
            }
        }
        BmpFields fields;
        fields.width = width;
        fields.height = height;
        fields.bit_count = 16;
        expect_picture(make_bmp(fields, {}, rows), expected_pzk(width, height, rgb555_picture));
    }
}

int index_pattern(int x, int y)
{
    return (x * 3 + y * 5) % 7;
}

Rgb indexed_picture(int x, int y)
{
    return palette_colour(index_pattern(x, y));
}

TEST(Conversion, ColourIndexedPicturesGoThroughTheirColourTables)
{
    for (const int bit_count : {1, 4, 8}) {
        for (const int width : {16, 13, 3, 40}) {
            SCOPED_TRACE(testing::Message() << bit_count << " bits, width " << width);
            const int colours = bit_count == 1 ? 2 : 7;
            auto pattern = bit_count == 1 ? [](int x, int y) { return (x + y) % 2; } : index_pattern;
            auto picture = bit_count == 1 ? [](int x, int y) { return palette_colour((x + y) % 2); } : indexed_picture;
            expect_picture(bmp_indexed(width, 10, bit_count, static_cast<std::uint32_t>(colours), pattern),
                           expected_pzk(width, 10, picture));
        }
    }
}

TEST(Conversion, ColourCountFollowsBitCountAndClrUsed)
{
    // 8 bits with biClrUsed 0: 256 entries from offset 54.
    BmpFields fields;
    fields.bit_count = 8;
    fields.width = 2;
    const Bytes rows{200, 255, 0, 0};
    expect_picture(make_bmp(fields, palette_of(256), rows),
                   expected_pzk(2, 1, [](int x, int) { return palette_colour(x == 0 ? 200 : 255); }));

    // A file that ends inside those 256 entries.
    Bytes cut = make_bmp(fields, palette_of(256), rows);
    cut.resize(54 + 1023);
    EXPECT_EQ(convert(cut).stage, STAGE_READ_PALETTE);

    // 65536 is kept to 16 bits: no table, black pixels.
    fields.clr_used = 65536;
    expect_picture(make_bmp(fields, {}, rows), expected_pzk(2, 1, [](int, int) { return Rgb{0, 0, 0}; }));

    // 65536 + 4: four entries read, and index 200 lies beyond them.
    fields.clr_used = 65536 + 4;
    expect_picture(make_bmp(fields, palette_of(4), Bytes{3, 200, 0, 0}), expected_pzk(2, 1, [](int x, int) {
                       return x == 0 ? palette_colour(3) : Rgb{0, 0, 0};
                   }));

    // Above 8 bits biClrUsed is not a colour table.
    BmpFields direct;
    direct.clr_used = 5;
    expect_picture(make_bmp(direct, {}, Bytes{1, 2, 3, 0}), expected_pzk(1, 1, [](int, int) { return Rgb{3, 2, 1}; }));
}

TEST(Conversion, TheColourTableFollowsTheInfoHeaderOfTheSizesThatPutItThere)
{
    // Two tables in one file: entries A at 54, right behind the first 40 bytes
    // of the info header, and entries B right behind the whole info header.
    const Bytes at_54{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
    const Bytes behind_header{0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0};
    const Picture from_a = [](int x, int) { return x == 0 ? Rgb{0x30, 0x20, 0x10} : Rgb{0x60, 0x50, 0x40}; };
    const Picture from_b = [](int x, int) { return x == 0 ? Rgb{0x33, 0x22, 0x11} : Rgb{0x66, 0x55, 0x44}; };
    const std::vector<std::pair<std::uint32_t, bool>> sizes{
        {52, true},  {56, true},  {64, true},   {108, true},  {124, true},
        {48, false}, {66, false}, {100, false}, {128, false}, {1000, false},
    };
    for (const auto& [header_size, table_behind_header] : sizes) {
        SCOPED_TRACE(header_size);
        BmpFields fields;
        fields.header_size = header_size;
        fields.bit_count = 8;
        fields.width = 2;
        fields.clr_used = 2;
        Bytes bitmap = make_bmp(fields, behind_header, Bytes{0, 1, 0, 0});
        std::memcpy(bitmap.data() + 54, at_54.data(), at_54.size());
        expect_picture(bitmap, expected_pzk(2, 1, table_behind_header ? from_b : from_a));
    }
}

TEST(Conversion, AFileThatEndsInsideALongerInfoHeaderFailsAtTheColourTable)
{
    BmpFields fields;
    fields.header_size = 124;
    fields.bit_count = 4;
    fields.width = 3;
    const Bytes bitmap = make_bmp(fields, palette_of(16), Bytes(4, 0x12));
    for (const std::size_t size : {54, 100, 137, 138, 138 + 63}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(convert(Bytes(bitmap.begin(), bitmap.begin() + static_cast<std::ptrdiff_t>(size))).stage,
                  STAGE_READ_PALETTE);
    }
    // Without a colour table nothing is read there: a direct-colour picture
    // whose one row lies at 54 converts from a file that ends inside the header.
    fields.bit_count = 24;
    fields.width = 1;
    fields.off_bits = 54;
    const Bytes direct = make_bmp(fields, {}, Bytes{1, 2, 3, 0});
    expect_picture(Bytes(direct.begin(), direct.begin() + 58), expected_pzk(1, 1, [](int, int) {
                       return Rgb{3, 2, 1};
                   }));
}

// The grid of a picture of at most 16 x 16 given as its rows, top first:
// centred on black.
Bytes centred_grid(const std::vector<std::vector<Rgb>>& rows)
{
    Bytes grid(768);
    const std::size_t top = (16 - rows.size()) / 2;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::size_t left = (16 - rows[y].size()) / 2;
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            std::uint8_t* out = grid.data() + 48 * (top + y) + 3 * (left + x);
            out[0] = rows[y][x].red;
            out[1] = rows[y][x].green;
            out[2] = rows[y][x].blue;
        }
    }
    return grid;
}

Bytes one_row_grid(const std::vector<Rgb>& pixels)
{
    return centred_grid({pixels});
}

// Fields of 1 to 10 bits, each at a few values, and what they widen to: their
// bits repeated below themselves, or the top 8 of them.
struct Level {
    std::uint32_t field;
    std::uint8_t wide;
};

std::vector<Level> levels_of(int bits)
{
    switch (bits) {
    case 1:
        return {{0, 0}, {1, 255}};
    case 4:
        return {{0, 0}, {1, 17}, {8, 136}, {15, 255}};
    case 5:
        return {{0, 0}, {1, 8}, {16, 132}, {30, 247}, {31, 255}};
    case 6:
        return {{0, 0}, {1, 4}, {32, 130}, {62, 251}, {63, 255}};
    case 8:
        return {{0, 0}, {1, 1}, {0x80, 0x80}, {0xA5, 0xA5}, {0xFF, 0xFF}};
    case 10:
        return {{0, 0}, {3, 0}, {4, 1}, {0x200, 0x80}, {0x3FF, 0xFF}};
    default:
        ADD_FAILURE() << "no levels for " << bits << " bits";
        return {{0, 0}};
    }
}

using Masks = std::array<std::uint32_t, 3>; // red, green, blue

struct MaskCase {
    const char* name;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::uint32_t header_size;
    std::uint32_t off_bits;
    Masks declared;      // the words at offset 54
    std::uint32_t alpha; // the word behind them
    Masks read_as;       // where the colours must come from
};

// A 6 x 4 picture stored in the `read_as` layout with every bit outside it
// set, the declared masks at offset 54, and the grid the layout gives.
std::pair<Bytes, Bytes> masked_picture(const MaskCase& c)
{
    constexpr int WIDTH = 6;
    constexpr int HEIGHT = 4;
    const std::size_t step = c.bit_count / 8;
    const std::uint32_t pixel_bits = c.bit_count == 32 ? 0xFFFFFFFF : (1u << c.bit_count) - 1;
    const auto stride = static_cast<std::size_t>(bmp_stride(c.bit_count, WIDTH));
    Bytes rows(stride * HEIGHT);
    std::vector<std::vector<Rgb>> colours(HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            std::uint32_t value = pixel_bits & ~(c.read_as[0] | c.read_as[1] | c.read_as[2]);
            std::uint8_t wide[3];
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const std::uint32_t mask = c.read_as[channel];
                const std::vector<Level> levels = levels_of(std::popcount(mask));
                const Level& level = levels[(x + 2 * y + 3 * channel) % levels.size()];
                value |= level.field << std::countr_zero(mask);
                wide[channel] = level.wide;
            }
            colours[static_cast<std::size_t>(y)].push_back(Rgb{wide[0], wide[1], wide[2]});
            const std::size_t at = stride * static_cast<std::size_t>(HEIGHT - 1 - y) + step * x;
            for (std::size_t b = 0; b < step; ++b) {
                rows[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
            }
        }
    }
    BmpFields fields;
    fields.width = WIDTH;
    fields.height = HEIGHT;
    fields.bit_count = c.bit_count;
    fields.compression = c.compression;
    fields.header_size = c.header_size;
    fields.off_bits = c.off_bits;
    Bytes bitmap = make_bmp(fields, {}, rows);
    const std::uint32_t words[] = {c.declared[0], c.declared[1], c.declared[2], c.alpha};
    for (std::size_t word = 0; word < 4 && 54 + 4 * word < c.off_bits; ++word) {
        for (std::size_t b = 0; b < 4; ++b) {
            bitmap[54 + 4 * word + b] = static_cast<std::uint8_t>(words[word] >> (8 * b));
        }
    }
    return {bitmap, centred_grid(colours)};
}

constexpr Masks RGB555{0x7C00, 0x03E0, 0x001F};
constexpr Masks RGB565{0xF800, 0x07E0, 0x001F};
constexpr Masks BGR565{0x001F, 0x07E0, 0xF800};
constexpr Masks RGB444{0x0F00, 0x00F0, 0x000F};
// 32 bits by their bytes from the lowest: blue, green, red and an unused one.
constexpr Masks BGRX{0xFF0000, 0x00FF00, 0x0000FF};
constexpr Masks XBGR{0xFF000000, 0x00FF0000, 0x0000FF00};
constexpr Masks RGBX{0x0000FF, 0x00FF00, 0xFF0000};
constexpr Masks RGB101010{0x3FF00000, 0x000FFC00, 0x000003FF};

TEST(Conversion, DeclaredColourMasksPlaceTheColours)
{
    const std::vector<MaskCase> cases{
        {"5-5-5 given as masks", 16, 3, 40, 66, RGB555, 0, RGB555},
        {"5-6-5", 16, 3, 40, 66, RGB565, 0, RGB565},
        {"4-4-4", 16, 3, 40, 66, RGB444, 0, RGB444},
        {"1-5-5-5 with alpha, 56-byte header", 16, 3, 56, 70, RGB555, 0x8000, RGB555},
        {"5-6-5 blue-green-red", 16, 3, 40, 66, BGR565, 0, BGR565},
        {"5-6-5, 108-byte header", 16, 3, 108, 122, RGB565, 0, RGB565},
        {"1-bit fields", 16, 3, 40, 66, {0x0004, 0x0002, 0x0001}, 0, {0x0004, 0x0002, 0x0001}},
        {"B,G,R,X", 32, 3, 40, 66, BGRX, 0, BGRX},
        {"X,B,G,R, 124-byte header", 32, 3, 124, 138, XBGR, 0, XBGR},
        {"R,G,B,X, 52-byte header", 32, 3, 52, 66, RGBX, 0, RGBX},
        {"10-10-10, 56-byte header", 32, 3, 56, 70, RGB101010, 0xC0000000, RGB101010},
        {"pixels further on", 16, 3, 40, 200, RGB565, 0, RGB565},
        // Masks that cannot be read as declared: the fixed layout.
        {"a zero mask", 16, 3, 40, 66, {0xF800, 0, 0x001F}, 0, RGB555},
        {"a broken run of bits", 16, 3, 40, 66, {0xF800, 0x07A0, 0x001F}, 0, RGB555},
        {"two masks that overlap", 16, 3, 40, 66, {0xF800, 0x0FE0, 0x001F}, 0, RGB555},
        {"a mask above bit 15 at 16 bits", 16, 3, 40, 66, {0x1F0000, 0x07E0, 0x001F}, 0, RGB555},
        {"32 bits, a broken run", 32, 3, 40, 66, {0xFF, 0xFF00, 0xFF00FF}, 0, BGRX},
        {"32 bits, two masks that overlap", 32, 3, 40, 66, {0xFF, 0xFFFF00, 0xFF0000}, 0, BGRX},
        {"32 bits, only red and blue overlap", 32, 3, 40, 66, {0x00FFFF00, 0xFF000000, 0x0000FFFF}, 0, BGRX},
        // Files whose masks are never read.
        {"BI_RGB", 16, 0, 40, 66, RGB565, 0, RGB555},
        {"24 bits", 24, 3, 40, 66, RGBX, 0, BGRX},
        {"64-byte header", 16, 3, 64, 78, RGB565, 0, RGB555},
        {"pixel array inside the masks", 16, 3, 40, 62, RGB565, 0, RGB555},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [bitmap, grid] = masked_picture(c);
        expect_picture(bitmap, grid);
    }
}

TEST(Conversion, MasksWhereThePixelsStartAreReadAsPixels)
{
    // Some writers mark a bitmap BI_BITFIELDS but put no masks before its
    // pixels at 54: the words that look like 5-6-5 masks there are 16-bit
    // pixels 00f8 0000 e007 0000 1f00 0000, read as 5-5-5, or 32-bit ones.
    const Bytes masks_565{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    BmpFields fields;
    fields.width = 6;
    fields.bit_count = 16;
    fields.compression = 3;
    expect_picture(make_bmp(fields, {}, masks_565),
                   one_row_grid({{247, 0, 0}, {0, 0, 0}, {8, 255, 0}, {0, 0, 0}, {0, 0, 255}, {0, 0, 0}}));
    fields.width = 3;
    fields.bit_count = 32;
    expect_picture(make_bmp(fields, {}, masks_565), one_row_grid({{0, 0xF8, 0}, {0, 0x07, 0xE0}, {0, 0, 0x1F}}));
}

TEST(Conversion, AFileThatEndsInsideTheMasksBehavesAsBefore)
{
    // With no row there is nothing to read but the masks; without them the
    // grid is as blank as ever. A row behind the masks cannot be read.
    BmpFields fields;
    fields.bit_count = 16;
    fields.compression = 3;
    fields.off_bits = 66;
    for (const std::size_t size : {54, 55, 65}) {
        SCOPED_TRACE(size);
        fields.height = 0;
        Bytes no_row = make_bmp(fields, {}, {});
        no_row.resize(size);
        expect_picture(no_row, Bytes(768, 0));
        fields.height = 1;
        Bytes one_row = make_bmp(fields, {}, Bytes(4, 0xFF));
        one_row.resize(size);
        EXPECT_EQ(convert(one_row).stage, STAGE_WRITE_OUTPUT);
    }
}

TEST(Conversion, RowsMayLieInsideTheHeadersAndTheColourTable)
{
    // A row of eight 24-bit pixels wherever bfOffBits points: inside the file
    // header, the info header, or running on past the headers' end.
    for (const std::uint32_t offset : {1u, 14u, 30u, 40u, 53u}) {
        SCOPED_TRACE(offset);
        BmpFields fields;
        fields.width = 8;
        fields.off_bits = offset;
        Bytes bitmap = make_bmp(fields, {}, {});
        bitmap.resize(std::max<std::size_t>(bitmap.size(), offset + 24));
        for (std::size_t i = 54; i < bitmap.size(); ++i) {
            bitmap[i] = static_cast<std::uint8_t>(i * 11);
        }
        std::vector<Rgb> pixels;
        for (std::size_t x = 0; x < 8; ++x) {
            const std::uint8_t* bgr = bitmap.data() + offset + 3 * x;
            pixels.push_back(Rgb{bgr[2], bgr[1], bgr[0]});
        }
        expect_picture(bitmap, one_row_grid(pixels));
    }
    // Four 8-bit indices inside the headers, in front of the colour table.
    for (const std::uint32_t offset : {1u, 14u, 30u, 50u}) {
        SCOPED_TRACE(offset);
        BmpFields fields;
        fields.bit_count = 8;
        fields.width = 4;
        fields.off_bits = offset;
        const Bytes bitmap = make_bmp(fields, palette_of(256), {});
        std::vector<Rgb> pixels;
        for (std::size_t x = 0; x < 4; ++x) {
            pixels.push_back(palette_colour(bitmap[offset + x]));
        }
        expect_picture(bitmap, one_row_grid(pixels));
    }
    // Four 8-bit indices inside a 256-entry table behind a 124-byte header, or
    // running from its last entry into the bytes after it.
    for (const std::uint32_t offset : {140u, 600u, 1160u}) {
        SCOPED_TRACE(offset);
        BmpFields fields;
        fields.header_size = 124;
        fields.bit_count = 8;
        fields.width = 4;
        fields.off_bits = offset;
        Bytes bitmap = make_bmp(fields, palette_of(256), {});
        bitmap.resize(std::max<std::size_t>(bitmap.size(), offset + 4));
        for (std::size_t i = 138 + 1024; i < bitmap.size(); ++i) {
            bitmap[i] = static_cast<std::uint8_t>(i * 11);
        }
        std::vector<Rgb> pixels;
        for (std::size_t x = 0; x < 4; ++x) {
            pixels.push_back(palette_colour(bitmap[offset + x]));
        }
        expect_picture(bitmap, one_row_grid(pixels));
    }
}

TEST(Conversion, RowsWhosePixelsNeedOneByteAreRead)
{
    // Two rows, stored bottom first, behind the colour table: the leading
    // byte of each is all that is read of it. Each case has bytes of its own,
    // so that no row read before could stand in for an unread one.
    struct Case {
        const char* name;
        int bit_count;
        int width;
        std::uint8_t bottom, top;
        std::vector<int> bottom_indices, top_indices;
    };
    const std::vector<Case> cases{
        {"8 bits, width 1", 8, 1, 0xC5, 0x3A, {0xC5}, {0x3A}},
        {"4 bits, width 1", 4, 1, 0x9F, 0x6E, {9}, {6}},
        {"4 bits, width 2", 4, 2, 0xB7, 0x4D, {11, 7}, {4, 13}},
        {"1 bit, width 8", 1, 8, 0xA7, 0x5C, {1, 0, 1, 0, 0, 1, 1, 1}, {0, 1, 0, 1, 1, 1, 0, 0}},
        {"1 bit, width 3", 1, 3, 0x60, 0xA0, {0, 1, 1}, {1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields fields;
        fields.bit_count = static_cast<std::uint16_t>(c.bit_count);
        fields.width = c.width;
        fields.height = 2;
        const Bytes rows{c.bottom, 0, 0, 0, c.top, 0, 0, 0};
        std::vector<std::vector<Rgb>> picture(2);
        for (const int index : c.top_indices) {
            picture[0].push_back(palette_colour(index));
        }
        for (const int index : c.bottom_indices) {
            picture[1].push_back(palette_colour(index));
        }
        expect_picture(make_bmp(fields, palette_of(1 << c.bit_count), rows), centred_grid(picture));
    }
}

TEST(Conversion, DepthsWithoutADecodingGiveAFullBlackGrid)
{
    // 9 bits has no colour table; a count with a high byte is no count of 24 or 16.
    for (const std::uint16_t bit_count : {2, 9, 12, 64, 0x0818, 0x8018}) {
        SCOPED_TRACE(bit_count);
        BmpFields fields;
        fields.bit_count = bit_count;
        fields.width = 4;
        fields.height = 4;
        const auto stride = static_cast<std::size_t>(bmp_stride(bit_count, 4));
        expect_picture(make_bmp(fields, palette_of(bit_count == 2 ? 4 : 0), Bytes(stride * 4, 0xFF)), Bytes(768, 0));
    }
}

TEST(Conversion, NoRowsGiveABlankGrid)
{
    // With no row to read, not even a width of 0 or below fails.
    for (const std::int32_t width : {1, 0, -5}) {
        SCOPED_TRACE(width);
        BmpFields fields;
        fields.width = width;
        fields.height = 0;
        expect_picture(make_bmp(fields, {}, {}), Bytes(768, 0));
    }
}

TEST(Conversion, WideRowsReadOnlyWhatTheirSixteenPixelsNeed)
{
    // 8000 pixels at 24 bits: a 24000-byte stride, far beyond the work buffer.
    const Bytes bitmap = bmp_24(8000, 16, false, test_picture);
    expect_picture(bitmap, expected_pzk(8000, 16, test_picture));

    // Cut inside the unread tail of the top row, the last one stored: it does
    // not lie wholly in the file.
    const Bytes cut(bitmap.begin(), bitmap.end() - 100);
    const Result result = convert(cut);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.stage, STAGE_WRITE_OUTPUT);
}

bool create_recording(void* context, OutputStream* stream)
{
    *stream = static_cast<RecordingStream*>(context)->stream();
    return true;
}

TEST(Conversion, AFailedFlushIsAFailedWrite)
{
    RecordingStream recorder;
    recorder.flush_fails = true;
    const Bytes bitmap = bmp_24(5, 3, false, test_picture);
    MemoryInput input{bitmap};
    error_stage = STAGE_OPEN_INPUT;
    EXPECT_FALSE(convert_bmp_stream(memory_input_stream(input), OutputTarget{&recorder, create_recording}));
    EXPECT_EQ(error_stage, STAGE_WRITE_OUTPUT);
    EXPECT_EQ(recorder.bytes, expected_pzk(5, 3, test_picture)) << "the flush comes after the whole grid";
}

TEST(Conversion, AWriteThatFallsShortAnywhereFailsTheJobThere)
{
    // 4 x 4 gives 6 blank rows, 4 rows of 16 pixels and 6 blank rows: one
    // write each.
    const Bytes bitmap = bmp_24(4, 4, false, test_picture);
    constexpr int WRITES = 6 + 4 * 16 + 6;
    for (int short_write = 0; short_write <= WRITES; ++short_write) {
        SCOPED_TRACE(short_write);
        MemoryInput input{bitmap};
        RecordingStream recorder;
        recorder.short_write = short_write;
        error_stage = STAGE_OPEN_INPUT;
        const bool ok = convert_bmp_stream(memory_input_stream(input), OutputTarget{&recorder, create_recording});
        EXPECT_EQ(error_stage, STAGE_WRITE_OUTPUT);
        if (short_write == 0) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(recorder.writes, WRITES);
            EXPECT_EQ(recorder.bytes, expected_pzk(4, 4, test_picture));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(recorder.writes, short_write) << "nothing is written after the write that fell short";
        }
    }
}

int four_colours(int x, int y)
{
    return (x + 2 * y) % 4;
}

Rgb four_colour_picture(int x, int y)
{
    return palette_colour(four_colours(x, y));
}

// The bitmap with `bytes` written over its own from offset `at` on.
Bytes overwritten(Bytes bitmap, std::size_t at, const Bytes& bytes)
{
    std::copy(bytes.begin(), bytes.end(), bitmap.begin() + static_cast<std::ptrdiff_t>(at));
    return bitmap;
}

TEST(Conversion, FieldsItDoesNotUseChangeNothing)
{
    const Bytes bitmap = bmp_indexed(5, 3, 8, 4, four_colours);
    const Bytes expected = expected_pzk(5, 3, four_colour_picture);
    struct Case {
        const char* name;
        std::size_t at;
        Bytes bytes;
    };
    const std::vector<Case> cases{
        {"bfSize 0", 2, {0, 0, 0, 0}},
        {"bfSize beyond the file", 2, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"bfReserved1 and 2", 6, {1, 2, 3, 4}},
        {"biSize 12", 14, {12, 0, 0, 0}},
        {"biPlanes 0", 26, {0, 0}},
        {"biPlanes 7", 26, {7, 0}},
        {"biSizeImage beyond the file", 34, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative resolutions", 38, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}},
        {"biClrImportant 1 of 4", 50, {1, 0, 0, 0}},
        {"biClrImportant beyond the table", 50, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_picture(overwritten(bitmap, c.at, c.bytes), expected);
    }
}

// A grid black but for its centre pixel, where a 1 x 1 picture goes.
Bytes centred_pixel(Rgb colour)
{
    Bytes pzk(768);
    pzk[48 * 7 + 3 * 7] = colour.red;
    pzk[48 * 7 + 3 * 7 + 1] = colour.green;
    pzk[48 * 7 + 3 * 7 + 2] = colour.blue;
    return pzk;
}

TEST(Conversion, APixelArrayInsideTheHeadersIsReadFromThere)
{
    // 1 x 1 at 24 bits: the pixel is the three bytes at the offset, blue first.
    BmpFields fields;
    const Bytes bitmap = make_bmp(fields, {}, Bytes{0x11, 0x22, 0x33, 0});
    const std::vector<std::pair<std::uint8_t, Rgb>> cases{
        {14, {0, 0, 40}},      // biSize 40
        {18, {0, 0, 1}},       // biWidth 1
        {26, {24, 0, 1}},      // biPlanes 1, biBitCount 24
        {53, {0x22, 0x11, 0}}, // the last header byte and the pixel's first two
    };
    for (const auto& [offset, colour] : cases) {
        SCOPED_TRACE(int{offset});
        expect_picture(with_off_bits(bitmap, offset), centred_pixel(colour));
    }
}

struct FailureCase {
    const char* name;
    Bytes bitmap;
    std::int32_t stage;
};

// A valid 4 x 4 bitmap whose pixel array offset then says `off_bits`.
Bytes pointing_at(std::uint32_t off_bits)
{
    return with_off_bits(bmp_24(4, 4, false, test_picture), off_bits);
}

// A bitmap whose 12-byte core header is followed by `after`, so that what
// stands at offset 30, where the 40-byte header has its compression, is
// after[4] to after[7].
Bytes core_header(const Bytes& after)
{
    // "BM", a pixel offset of 26, then biSize 12 and a 4 x 4 picture at 24 bits.
    static constexpr std::uint8_t HEADERS[] = {
        'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 4, 0, 4, 0, 1, 0, 24, 0,
    };
    Bytes bitmap(sizeof HEADERS + after.size());
    std::copy(std::begin(HEADERS), std::end(HEADERS), bitmap.begin());
    std::copy(after.begin(), after.end(), bitmap.begin() + sizeof HEADERS);
    return bitmap;
}

Bytes run_length_at_30()
{
    Bytes after(40, 0);
    after[4] = 1;
    return after;
}

// A 1 x 1 bitmap at 24 bits whose one row holds `row_bytes` of its 4.
Bytes one_pixel(std::size_t row_bytes)
{
    BmpFields fields;
    return make_bmp(fields, {}, Bytes(row_bytes, 0x7E));
}

Bytes with_fields(void (*change)(BmpFields&), std::size_t keep = SIZE_MAX)
{
    BmpFields fields;
    fields.width = 4;
    fields.height = 4;
    change(fields);
    Bytes bitmap = make_bmp(fields, {}, rows_24(4, 4, false, test_picture));
    if (keep < bitmap.size()) {
        bitmap.resize(keep);
    }
    return bitmap;
}

TEST(Conversion, EachFailureStopsAtItsStage)
{
    const std::vector<FailureCase> cases{
        {"empty file", {}, STAGE_READ_FILE_HEADER},
        {"13 bytes", with_fields([](BmpFields&) {}, 13), STAGE_READ_FILE_HEADER},
        {"wrong signature", with_fields([](BmpFields& f) { f.signature[1] = 'A'; }), STAGE_CHECK_SIGNATURE},
        {"pixel array at 0", with_fields([](BmpFields& f) { f.off_bits = 0; }), STAGE_CHECK_SIGNATURE},
        {"file header only", with_fields([](BmpFields&) {}, 14), STAGE_READ_INFO_HEADER},
        {"info header cut", with_fields([](BmpFields&) {}, 53), STAGE_READ_INFO_HEADER},
        {"run-length 8", with_fields([](BmpFields& f) { f.compression = 1; }), STAGE_CHECK_COMPRESSION},
        {"run-length 4", with_fields([](BmpFields& f) { f.compression = 2; }), STAGE_CHECK_COMPRESSION},
        {"JPEG", with_fields([](BmpFields& f) { f.compression = 4; }), STAGE_CHECK_COMPRESSION},
        {"core header saying run-length at 30", core_header(run_length_at_30()), STAGE_CHECK_COMPRESSION},
        {"core header reaching the rows", core_header(Bytes(40, 0)), STAGE_WRITE_OUTPUT},
        {"palette missing", with_fields([](BmpFields& f) { f.bit_count = 4; }, 54 + 63), STAGE_READ_PALETTE},
        {"more colours used than the file holds", with_fields([](BmpFields& f) {
             f.bit_count = 8;
             f.clr_used = 300;
         }),
         STAGE_READ_PALETTE},
        // Depths without a decoding still have a colour table of 2 to their bit count.
        {"bit count 0, its one entry cut", with_fields([](BmpFields& f) { f.bit_count = 0; }, 54 + 3),
         STAGE_READ_PALETTE},
        {"bit count 2, entry 4 cut", with_fields([](BmpFields& f) { f.bit_count = 2; }, 54 + 15), STAGE_READ_PALETTE},
        {"bit count 3, entry 8 cut", with_fields([](BmpFields& f) { f.bit_count = 3; }, 54 + 31), STAGE_READ_PALETTE},
        {"bit count 5, entry 32 cut", with_fields([](BmpFields& f) { f.bit_count = 5; }, 54 + 127), STAGE_READ_PALETTE},
        {"bit count 7, entry 128 cut", with_fields([](BmpFields& f) { f.bit_count = 7; }, 54 + 511),
         STAGE_READ_PALETTE},
        {"width 0", with_fields([](BmpFields& f) { f.width = 0; }), STAGE_WRITE_OUTPUT},
        {"negative width", with_fields([](BmpFields& f) { f.width = -4; }), STAGE_WRITE_OUTPUT},
        {"bit count 0", with_fields([](BmpFields& f) { f.bit_count = 0; }), STAGE_WRITE_OUTPUT},
        {"row cut short", with_fields([](BmpFields&) {}, 54 + 47), STAGE_WRITE_OUTPUT},
        {"only the padding of the row missing", one_pixel(3), STAGE_WRITE_OUTPUT},
        {"rows beyond the end", pointing_at(1000), STAGE_WRITE_OUTPUT},
        {"rows reaching past the end", pointing_at(55), STAGE_WRITE_OUTPUT},
        {"rows right at the end", pointing_at(54 + 4 * 12), STAGE_WRITE_OUTPUT},
        {"rows one byte past the end", pointing_at(54 + 4 * 12 + 1), STAGE_WRITE_OUTPUT},
        {"taller than the file", with_fields([](BmpFields& f) { f.height = 5; }), STAGE_WRITE_OUTPUT},
        // Header values at their extremes must not overflow the row positions.
        {"widest and tallest", with_fields([](BmpFields& f) {
             f.width = INT32_MAX;
             f.height = INT32_MAX;
             f.bit_count = 65535;
         }),
         STAGE_WRITE_OUTPUT},
        {"most negative height", with_fields([](BmpFields& f) { f.height = INT32_MIN; }), STAGE_WRITE_OUTPUT},
        {"pixel array at the last offset", pointing_at(UINT32_MAX), STAGE_WRITE_OUTPUT},
        {"most negative width", with_fields([](BmpFields& f) { f.width = INT32_MIN; }), STAGE_WRITE_OUTPUT},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = convert(c.bitmap);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.stage, c.stage);
        EXPECT_EQ(result.created, c.stage > STAGE_CREATE_OUTPUT);
    }
}

TEST(Conversion, EveryCutOfAValidBitmapFailsCleanly)
{
    const Bytes bitmap = bmp_indexed(5, 3, 4, 3, [](int x, int) { return x % 3; });
    ASSERT_TRUE(convert(bitmap).ok);
    for (std::size_t size = 0; size < bitmap.size(); ++size) {
        SCOPED_TRACE(size);
        const Result result = convert(Bytes(bitmap.begin(), bitmap.begin() + static_cast<std::ptrdiff_t>(size)));
        const std::int32_t expected = size < 14   ? STAGE_READ_FILE_HEADER
                                      : size < 54 ? STAGE_READ_INFO_HEADER
                                      : size < 66 ? STAGE_READ_PALETTE
                                                  : STAGE_WRITE_OUTPUT;
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.stage, expected);
    }
}

} // namespace
