#pragma once

// Paths as the platform spells them in its narrow code page. CMake builds
// one of paths_posix.cpp and paths_win32.cpp.

#include <climits>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

// The longest full path the platform takes, in bytes, its terminator left
// out: 4095 on Linux, 259 on Windows.
inline constexpr std::size_t LONGEST_FULL_PATH = PATH_MAX - 1;

// A path in a buffer of its own: a full path, with room to put a short file
// name in place of its last component.
struct PathText {
    static constexpr std::size_t ROOM = LONGEST_FULL_PATH + 1 + 16;
    char text[ROOM];
    std::size_t length;

    [[nodiscard]] const char* c_str() const { return text; }
    [[nodiscard]] std::string_view view() const { return {text, length}; }
};

// `text` as a PathText; none when it does not fit.
inline std::optional<PathText> path_text(std::string_view text)
{
    if (text.size() >= PathText::ROOM) {
        return std::nullopt;
    }
    PathText path;
    std::memcpy(path.text, text.data(), text.size());
    path.text[text.size()] = '\0';
    path.length = text.size();
    return path;
}

// The absolute form of `path`, made against the current directory on the text
// alone ("." dropped, ".." removing the component before it); a final
// separator, "." or ".." keeps saying that a folder is meant, as a final
// separator; an empty path gives the current directory. None when the
// platform cannot give it or it exceeds LONGEST_FULL_PATH.
std::optional<PathText> resolve_full_path(const char* path);

// How the platform spells paths in its narrow code page.
struct PathRules {
    bool (*is_separator)(char c);
    // True for the first byte of a double-byte character, which is stepped over
    // whole with the byte after it.
    bool (*is_lead_byte)(unsigned char c);
    // File names ignore case here, so the result line shows the path lowered;
    // elsewhere a lowered path would name another file.
    bool lower_result_line;
};

PathRules platform_path_rules();

// True when `path` names a folder: why it did not open as a file, which some
// platforms report with a misleading error.
bool is_directory(const char* path);
