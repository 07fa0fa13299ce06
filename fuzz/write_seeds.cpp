// Writes the seed corpus of the fuzzer: one small bitmap of each kind the
// conversion reads, made with the bitmap writer.

#include <cstdio>
#include <string>
#include <vector>

#include "convert/bmp_headers.h"
#include "tests/bmp_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stored rows of varied bytes: every pixel differs from its neighbours.
Bytes varied_rows(int bit_count, int width, int height)
{
    const auto stride = static_cast<std::size_t>(bmp_stride(static_cast<std::uint16_t>(bit_count), width));
    // A negative height marks a top-down bitmap, so only its magnitude counts rows: -16 gives 16
    // of them.
    Bytes rows(stride * static_cast<std::size_t>(height < 0 ? -height : height));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The cast keeps the product modulo 256, so i = 7 gives 259 - 256 = 3. As 37 is odd, the
        // pattern repeats only after 256 bytes.
        rows[i] = static_cast<std::uint8_t>(i * 37);
    }
    return rows;
}

// Passes `compression` and `header_size` on as given, with an empty table, and the rows are the
// same byte pattern whatever the compression says. That lets one helper also make the RLE8 and
// 2-bit seeds.
Bytes direct(int bit_count, int width, int height, std::uint32_t compression = 0, std::uint32_t header_size = 40)
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    fields.compression = compression;
    fields.header_size = header_size;
    return make_bmp(fields, {}, varied_rows(bit_count, width, height));
}

// A 16- or 32-bit BI_BITFIELDS bitmap with the colour masks `masks` (red,
// green, blue) right behind a 40-byte info header.
Bytes masked(int bit_count, int width, int height, const std::uint32_t (&masks)[3])
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    fields.compression = 3;
    Bytes words;
    for (const std::uint32_t mask : masks) {
        // Lowest byte first, as bitmap files store their numbers: 0xF800 becomes 00 F8 00 00.
        words.insert(words.end(), {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8),
                                   static_cast<std::uint8_t>(mask >> 16), static_cast<std::uint8_t>(mask >> 24)});
    }
    return make_bmp(fields, words, varied_rows(bit_count, width, height));
}

// A colour-indexed bitmap with `colours` entries in its table, biClrUsed 0
// when that is all the bit count can index.
Bytes indexed(int bit_count, int width, int height, int colours, std::uint32_t header_size = 40)
{
    BmpFields fields;
    fields.header_size = header_size;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    // The shift binds tighter than the comparison: at 8 bits, 256 colours give 0, while 7 colours
    // are stored as 7.
    fields.clr_used = colours == 1 << bit_count ? 0 : static_cast<std::uint32_t>(colours);
    Bytes palette;
    for (int n = 0; n < colours; ++n) {
        // Blue, green, red and a reserved zero. Green falls by one per entry, so up to 256 entries
        // all differ even where the other two wrap.
        palette.insert(palette.end(), {static_cast<std::uint8_t>(n * 3), static_cast<std::uint8_t>(255 - n),
                                       static_cast<std::uint8_t>(n * 7), 0});
    }
    // The rows take no account of `colours`, so a short table is indexed past its end: with 7
    // entries at 8 bits, the second pixel is already 37.
    return make_bmp(fields, palette, varied_rows(bit_count, width, height));
}

} // namespace

// FOLDER must exist, since fopen creates only the file; seeds of the same name are overwritten.
// The first failure ends the run with 1 and leaves the seeds already written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<std::pair<const char*, Bytes>> seeds{
        {"rgb24-13x11.bmp", direct(24, 13, 11)},
        {"rgb24-16x16-topdown.bmp", direct(24, 16, -16)},
        {"rgb24-8000x2.bmp", direct(24, 8000, 2)},
        {"rgb32-16x16-bitfields.bmp", direct(32, 16, 16, 3)},
        {"rgb16-20x5.bmp", direct(16, 20, 5)},
        {"rgb16-565-9x7.bmp", masked(16, 9, 7, {0xF800, 0x07E0, 0x001F})},
        {"rgb32-1010102-7x5.bmp", masked(32, 7, 5, {0x3FF00000, 0x000FFC00, 0x000003FF})},
        {"rgb24-v4-header.bmp", direct(24, 4, 4, 0, 108)},
        {"bits2-4x4.bmp", direct(2, 4, 4)},
        {"rle8-4x4.bmp", direct(8, 4, 4, 1)},
        {"pal8-16x16.bmp", indexed(8, 16, 16, 256)},
        {"pal8-7-colours.bmp", indexed(8, 9, 3, 7)},
        {"pal4-5x3.bmp", indexed(4, 5, 3, 3)},
        {"pal1-16x16.bmp", indexed(1, 16, 16, 2)},
        {"pal8-v5-header.bmp", indexed(8, 16, 16, 256, 124)},
        {"pal4-os2v2-header.bmp", indexed(4, 5, 3, 3, 64)},
        {"rgb24-rows-in-header.bmp", with_off_bits(direct(24, 4, 4), 20)},
        {"pal8-rows-in-table.bmp", with_off_bits(indexed(8, 9, 3, 7, 108), 130)},
        {"rgb24-8000x20-cut.bmp",
         [] {
             // The headers still promise 20 rows of 24000 bytes, but fewer than ten whole rows
             // remain, so the input ends amid the pixels.
             Bytes bitmap = direct(24, 8000, 20);
             bitmap.resize(bitmap.size() / 2);
             return bitmap;
         }()},
    };
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        // Binary mode matters on Windows, where text mode would write each 0x0A byte as two.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // fclose is checked too, as buffered bytes may reach the disk, and fail, only there.
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
