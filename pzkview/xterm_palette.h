#pragma once

#include <cstdint>

// The xterm palette of 256 colours, which terminals without 24-bit colour
// take through the escapes 38;5;N and 48;5;N. Its first 16 colours are the
// system colours, which each terminal sets as it likes; 16 to 231 are a
// 6 x 6 x 6 cube, index 16 + 36 r + 6 g + b, each component one of the levels
// 0, 95, 135, 175, 215 and 255; 232 to 255 are greys from 8 to 238 in steps
// of 10.
inline constexpr std::uint8_t FIRST_CUBE_COLOUR = 16;
inline constexpr std::uint8_t FIRST_GREY = 232;

// The index, 16 to 255, of the cube colour or grey nearest to this colour.
std::uint8_t nearest_xterm_colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
