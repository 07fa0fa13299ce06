// Writes the seed corpus of the fuzzer: one small bitmap of each kind the
// conversion reads, made with the tests' bitmap writer.

#include <cstdio>
#include <string>
#include <vector>

#include "tests/bmp_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int checkers(int x, int y)
{
    return (x + 2 * y) % 2;
}

Bytes direct(int bit_count, int width, int height, std::uint32_t compression, std::uint32_t header_size = 40)
{
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bit_count = static_cast<std::uint16_t>(bit_count);
    fields.compression = compression;
    fields.header_size = header_size;
    const std::size_t stride = static_cast<std::size_t>((width * bit_count + 31) / 32 * 4);
    Bytes rows(stride * static_cast<std::size_t>(height < 0 ? -height : height));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<std::uint8_t>(i * 37);
    }
    return make_bmp(fields, {}, rows);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::vector<std::pair<const char*, Bytes>> seeds{
        {"rgb24-13x11.bmp", bmp_24(13, 11, false, test_picture)},
        {"rgb24-16x16-topdown.bmp", bmp_24(16, 16, true, test_picture)},
        {"rgb24-8000x2.bmp", bmp_24(8000, 2, false, test_picture)},
        {"rgb32-16x16-bitfields.bmp", direct(32, 16, 16, 3)},
        {"rgb16-20x5.bmp", direct(16, 20, 5, 0)},
        {"rgb24-v4-header.bmp", direct(24, 4, 4, 0, 108)},
        {"bits2-4x4.bmp", direct(2, 4, 4, 0)},
        {"rle8-4x4.bmp", direct(8, 4, 4, 1)},
        {"pal8-16x16.bmp", bmp_indexed(16, 16, 8, 0, checkers)},
        {"pal8-7-colours.bmp", bmp_indexed(9, 3, 8, 7, checkers)},
        {"pal4-5x3.bmp", bmp_indexed(5, 3, 4, 3, checkers)},
        {"pal1-16x16.bmp", bmp_indexed(16, 16, 1, 0, checkers)},
    };
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
