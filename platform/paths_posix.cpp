#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/heap_memory.h"
#include "platform/paths.h"

namespace {

bool is_slash(char c)
{
    return c == '/';
}

// UTF-8 and the other encodings of this platform have no double-byte
// characters whose bytes could be taken for ASCII.
bool never_lead(unsigned char)
{
    return false;
}

// A component of a path, in the text it came from.
struct Component {
    const char* start;
    std::size_t length;
};

// Adds the components of `text` to the `count` in `components`: "." and
// empty ones dropped, ".." taking the one before it away.
void add_components(std::string_view text, Component* components, std::size_t& count)
{
    while (!text.empty()) {
        // No substr: its range check would need the C++ library.
        const std::size_t end = text.find('/');
        const std::string_view component(text.data(), end == std::string_view::npos ? text.size() : end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            count -= count > 0 ? 1 : 0;
            continue;
        }
        components[count++] = Component{component.data(), component.size()};
    }
}

} // namespace

std::optional<PathText> resolve_full_path(const char* path)
{
    char current[PATH_MAX];
    const bool relative = path[0] != '/';
    if (relative && getcwd(current, sizeof current) == nullptr) {
        return std::nullopt;
    }
    if (path[0] == '\0') {
        return path_text(current);
    }
    const std::string_view typed(path);
    const std::string_view start = relative ? std::string_view(current) : std::string_view();
    // Each component takes a byte and a separator at least, the last one
    // perhaps none: no more than this many. A path much longer than the limit
    // may still resolve within it, so the count is not bounded by the limit.
    const std::size_t most = (start.size() + typed.size()) / 2 + 2;
    const HeapPointer<Component[]> components = allocate_array<Component>(most);
    if (!components) {
        return std::nullopt;
    }
    std::size_t count = 0;
    add_components(start, components.get(), count);
    add_components(typed, components.get(), count);

    // A final slash, "." or ".." says the path names a directory; keep saying
    // it, so that a file there is not taken for it.
    std::string_view last = typed;
    last.remove_prefix(typed.rfind('/') + 1);
    const bool names_folder = count == 0 || last.empty() || last == "." || last == "..";
    std::size_t length = names_folder ? 1 : 0;
    for (std::size_t i = 0; i < count; ++i) {
        length += 1 + components[i].length;
    }
    if (length > LONGEST_FULL_PATH) {
        return std::nullopt;
    }
    PathText full;
    char* end = full.text;
    for (std::size_t i = 0; i < count; ++i) {
        *end++ = '/';
        std::memcpy(end, components[i].start, components[i].length);
        end += components[i].length;
    }
    if (names_folder) {
        *end++ = '/';
    }
    *end = '\0';
    full.length = length;
    return full;
}

PathRules platform_path_rules()
{
    return PathRules{is_slash, never_lead, false};
}

bool is_directory(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}
