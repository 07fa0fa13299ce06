#include "cli/paths.h"

namespace {

constexpr std::size_t LONGEST_BANNER_NAME = 255;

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

std::string banner_name(std::string_view full_path, const PathRules& rules)
{
    // A full path always holds a separator: the root's, at least.
    std::string_view name = full_path.substr(last_separator(full_path, rules) + 1);

    std::size_t dot = std::string_view::npos;
    std::size_t cut = 0; // end of the last whole character within the limit
    for (std::size_t i = 0; i < name.size(); i = next_char(name, i, rules)) {
        if (name[i] == '.') {
            dot = i;
        }
        const std::size_t end = next_char(name, i, rules);
        if (end <= LONGEST_BANNER_NAME) {
            cut = end;
        }
    }
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    std::string shown(name.substr(0, cut < name.size() ? cut : name.size()));
    lower_ascii(shown, rules);
    return shown;
}

void lower_ascii(std::string& text, const PathRules& rules)
{
    for (std::size_t i = 0; i < text.size(); i = next_char(text, i, rules)) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] + ('a' - 'A'));
        }
    }
}

std::optional<std::string> make_default_output_path(const char* invocation_name)
{
    const std::optional<std::string> full_path = resolve_full_path(invocation_name);
    if (!full_path) {
        return std::nullopt;
    }
    // A full path always holds a separator: the root's, at least.
    const std::size_t separator = last_separator(*full_path, platform_path_rules());
    return full_path->substr(0, separator + 1) + "pzk.tmp";
}
