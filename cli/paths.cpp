#include "cli/paths.h"

#include <cstring>

namespace {

constexpr std::string_view DEFAULT_OUTPUT_NAME = "pzk.tmp";

// Index of the character after the one at `i`.
std::size_t next_char(std::string_view text, std::size_t i, const PathRules& rules)
{
    const bool double_byte = rules.is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    return i + (double_byte ? 2 : 1);
}

} // namespace

std::size_t last_separator(std::string_view path, const PathRules& rules)
{
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); i = next_char(path, i, rules)) {
        if (rules.is_separator(path[i])) {
            found = i;
        }
    }
    return found;
}

BannerName banner_name(std::string_view full_path, const PathRules& rules)
{
    // A full path always holds a separator: the root's, at least.
    // (No substr here or below: its range check would need the C++ library.)
    std::string_view name = full_path;
    name.remove_prefix(last_separator(full_path, rules) + 1);

    std::size_t dot = std::string_view::npos;
    std::size_t cut = 0; // end of the last whole character within the limit
    for (std::size_t i = 0; i < name.size(); i = next_char(name, i, rules)) {
        if (name[i] == '.') {
            dot = i;
        }
        const std::size_t end = next_char(name, i, rules);
        if (end <= BannerName::LONGEST) {
            cut = end;
        }
    }
    if (dot != std::string_view::npos) {
        name = std::string_view(name.data(), dot);
    }
    BannerName shown;
    shown.length = cut < name.size() ? cut : name.size();
    std::memcpy(shown.text, name.data(), shown.length);
    shown.text[shown.length] = '\0';
    lower_ascii({shown.text, shown.length}, rules);
    return shown;
}

void lower_ascii(std::span<char> text, const PathRules& rules)
{
    const std::string_view view(text.data(), text.size());
    for (std::size_t i = 0; i < text.size(); i = next_char(view, i, rules)) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] + ('a' - 'A'));
        }
    }
}

std::optional<PathText> make_default_output_path(const char* invocation_name)
{
    std::optional<PathText> path = resolve_full_path(invocation_name);
    if (!path) {
        return std::nullopt;
    }
    // A full path always holds a separator: the root's, at least. Its folder
    // and the name fit: PathText keeps room for a short name past a full path.
    // The result may be a few bytes longer than a full path may be: the
    // system then refuses to create it.
    const std::size_t folder = last_separator(path->view(), platform_path_rules()) + 1;
    std::memcpy(path->text + folder, DEFAULT_OUTPUT_NAME.data(), DEFAULT_OUTPUT_NAME.size());
    path->length = folder + DEFAULT_OUTPUT_NAME.size();
    path->text[path->length] = '\0';
    return path;
}
