#pragma once

// SHA-256 from the platform's own cryptography: OpenSSL on POSIX, CNG on
// Windows. The golden table of the bitmap suite names pzk files by it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Sha256 = std::array<std::uint8_t, 32>;

// None when the platform could not hash.
std::optional<Sha256> sha256_of(const std::vector<std::uint8_t>& bytes);

inline std::string to_hex(const Sha256& digest)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t value : digest) {
        text += DIGITS[value >> 4];
        text += DIGITS[value & 15];
    }
    return text;
}
