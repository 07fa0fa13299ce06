#include <string_view>

#include <windows.h>

#include "platform/paths.h"

// Words on the command line reach main as typed: the C runtime expands no
// wildcards.
extern "C" {
int _dowildcard = 0;
}

namespace {

bool is_backslash_or_slash(char c)
{
    return c == '\\' || c == '/';
}

bool is_acp_lead_byte(unsigned char c)
{
    return IsDBCSLeadByte(c) != 0;
}

// Index of the last separator of a path in the ANSI code page, or npos: a
// double-byte character is stepped over whole, as its second byte may be
// 0x5C, a backslash's.
std::size_t last_separator_of(std::string_view path)
{
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); i += is_acp_lead_byte(path[i]) && i + 1 < path.size() ? 2 : 1) {
        if (is_backslash_or_slash(path[i])) {
            found = i;
        }
    }
    return found;
}

// True when the last component of a typed path is "." or "..", which name a
// folder: the full path drops them with that meaning.
bool ends_in_dot_component(std::string_view path)
{
    const std::size_t separator = last_separator_of(path);
    std::size_t start = separator == std::string_view::npos ? 0 : separator + 1;
    // "C:." is the current folder of drive C:.
    if (separator == std::string_view::npos && path.size() >= 2 && !is_acp_lead_byte(path[0]) && path[1] == ':') {
        start = 2;
    }
    const std::string_view last(path.data() + start, path.size() - start);
    return last == "." || last == "..";
}

} // namespace

std::optional<PathText> resolve_full_path(const char* path)
{
    PathText full;
    const DWORD length = path[0] == '\0' ? GetCurrentDirectoryA(MAX_PATH, full.text)
                                         : GetFullPathNameA(path, MAX_PATH, full.text, nullptr);
    // A length of MAX_PATH or more is the room the path would have needed.
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    full.length = length;
    // The system drops a final "." or ".." and with it the meaning that the
    // path names a folder: a final separator keeps that, so that "afile\."
    // is refused as "afile\" is, and "newname\." makes no file.
    if (ends_in_dot_component(path) && last_separator_of(full.view()) != full.length - 1) {
        if (full.length + 1 >= MAX_PATH) {
            return std::nullopt;
        }
        full.text[full.length++] = '\\';
        full.text[full.length] = '\0';
    }
    return full;
}

PathRules platform_path_rules()
{
    return PathRules{is_backslash_or_slash, is_acp_lead_byte, true};
}

bool is_directory(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
