#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "convert/pzk.h"

// The grid as UTF-8 text for a terminal that takes 24-bit colour escapes: two
// pixel rows to a line, each pair of pixels one upper half block U+2580 in the
// upper pixel's colour on the lower pixel's colour; every line ends with the
// colours reset, so nothing after it is coloured.
std::string terminal_picture(std::span<const std::uint8_t, PZK_FILE_BYTES> grid);
