#pragma once

// The bitmaps that the end-to-end tables run through the tool: one that
// converts, and one that stops at each stage a bitmap's bytes can reach.

#include <cstdint>
#include <vector>

struct BitmapCase {
    const char* name;
    std::vector<std::uint8_t> bitmap;
    int stage; // the failure stage; 0 for the one that converts, to converted_grid()
};

std::vector<BitmapCase> end_to_end_bitmaps();

// The grid of the bitmap that converts: a 16 x 16 picture, stored bottom-up.
std::vector<std::uint8_t> converted_grid();
