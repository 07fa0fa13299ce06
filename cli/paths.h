#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/paths.h"

// Position of the last directory separator in `path`, or npos. The second byte
// of a double-byte character is never taken for one.
std::size_t last_separator(std::string_view path, const PathRules& rules);

// The name shown in the usage banner: the last component of a full path, cut
// before its last ".", at most LONGEST bytes, lowered.
struct BannerName {
    static constexpr std::size_t LONGEST = 255;
    char text[LONGEST + 1];
    std::size_t length;

    [[nodiscard]] const char* c_str() const { return text; }
};

BannerName banner_name(std::string_view full_path, const PathRules& rules);

// Lowers A to Z in place and nothing else; both bytes of a double-byte
// character stay as they are.
void lower_ascii(std::span<char> text, const PathRules& rules);

// "pzk.tmp" in the directory of the name the tool was invoked by, resolved
// against the current directory; none when that has no full path. It may be
// longer than LONGEST_FULL_PATH by a few bytes.
std::optional<PathText> make_default_output_path(const char* invocation_name);
