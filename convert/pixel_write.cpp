/*
 * Passes a pixel on as single-byte items, so the returned count reveals a partial write.
 */
#include "convert/pixel_write.h"

bool write_pixel(const OutputStream& output, const std::uint8_t pixel[PIXEL_BYTES])
{
    return output.write(output.context, pixel, 1, PIXEL_BYTES) == PIXEL_BYTES;
}
