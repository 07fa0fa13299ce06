/* The least a conversion can cost: only the system calls the job needs. Opens
 * the bitmap, reads its headers, reads the leading bytes of the top 16 rows
 * (24 bits per pixel, bottom-up, at most 16 pixels wide) and writes the 768
 * bytes of the grid in one call. No checks beyond what keeps it honest; it
 * is a yardstick, not a tool.
 *
 * usage: bound INPUT OUTPUT */
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    unsigned char header[54];
    const int in = open(argv[1], O_RDONLY);
    if (in < 0 || read(in, header, sizeof header) != (ssize_t)sizeof header) {
        return 1;
    }
    const uint32_t offset = header[10] | header[11] << 8 | (uint32_t)header[12] << 16 | (uint32_t)header[13] << 24;
    const int32_t width =
        (int32_t)(header[18] | header[19] << 8 | (uint32_t)header[20] << 16 | (uint32_t)header[21] << 24);
    const int32_t height =
        (int32_t)(header[22] | header[23] << 8 | (uint32_t)header[24] << 16 | (uint32_t)header[25] << 24);
    const int64_t stride = ((int64_t)width * 24 + 31) / 32 * 4;
    const int w = width < 16 ? width : 16;
    const int h = height < 16 ? height : 16;
    const int left = (16 - w) / 2;
    const int top = (16 - h) / 2;

    unsigned char grid[768];
    memset(grid, 0, sizeof grid);
    unsigned char row[48];
    for (int y = 0; y < h; ++y) {
        if (pread(in, row, (size_t)(3 * w), (off_t)(offset + (int64_t)(height - 1 - y) * stride)) != 3 * w) {
            return 1;
        }
        for (int x = 0; x < w; ++x) {
            unsigned char* out = grid + 48 * (top + y) + 3 * (left + x);
            out[0] = row[3 * x + 2];
            out[1] = row[3 * x + 1];
            out[2] = row[3 * x];
        }
    }
    close(in);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || write(out, grid, sizeof grid) != (ssize_t)sizeof grid) {
        return 1;
    }
    return close(out) == 0 ? 0 : 1;
}
