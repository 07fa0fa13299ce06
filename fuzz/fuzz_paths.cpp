// libFuzzer harness: the POSIX path rules on the fuzzer's bytes, taken as a
// typed path up to their first NUL. It checks what the users' guide and
// platform/paths.h promise of the full path, the default output path made
// from it and the result line that shows it:
//
// - the full path is the typed one made absolute on its text alone, against
//   the current folder: "." dropped, ".." removing the name before it; none
//   exactly when that is longer than 4095 bytes;
// - it starts with "/" and has no empty, "." or ".." name; it ends in "/"
//   only where the typed path names a folder (a final "/", "." or ".."), or
//   is the root;
// - it resolves to itself, and a relative path resolves as the current folder
//   with it after a "/";
// - the default output path is "pzk.tmp" in its folder, which may take it a
//   few bytes past the limit; within it, it resolves to itself;
// - the result line is "output_file:", then the path after four spaces, its
//   bytes as they are.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "cli/paths.h"
#include "cli/report.h"
#include "platform/paths.h"

namespace {

void expect(bool promise)
{
    if (!promise) {
        std::abort();
    }
}

std::vector<std::string_view> split_names(std::string_view path)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
        names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    names.push_back(path.substr(start));
    return names;
}

// The full path as the guide describes it, made apart from the tool's code.
std::string described_full_path(const std::string& typed, const std::string& current)
{
    if (typed.empty()) {
        return current;
    }
    std::vector<std::string_view> kept;
    const std::string whole = typed[0] == '/' ? typed : current + "/" + typed;
    for (const std::string_view name : split_names(whole)) {
        if (name == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (!name.empty() && name != ".") {
            kept.push_back(name);
        }
    }
    const std::string_view last = split_names(typed).back();
    std::string full;
    for (const std::string_view name : kept) {
        full += '/';
        full += name;
    }
    if (kept.empty() || last.empty() || last == "." || last == "..") {
        full += '/';
    }
    return full;
}

void check_form(const PathText& path, std::size_t limit)
{
    const std::string_view text = path.view();
    expect(path.length <= limit && path.text[path.length] == '\0' && std::strlen(path.text) == path.length);
    expect(!text.empty() && text[0] == '/');
    const std::vector<std::string_view> names = split_names(text.substr(1));
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the last name is empty, where the path ends in "/".
        expect(!names[i].empty() || i + 1 == names.size());
        expect(names[i] != "." && names[i] != "..");
    }
}

void check_resolves_to_itself(const PathText& path)
{
    const std::optional<PathText> again = resolve_full_path(path.c_str());
    expect(again && again->view() == path.view());
}

void check_result_line(const PathText& path)
{
    char* line = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&line, &size);
    expect(stream != nullptr);
    print_report(stream, "output_file", path.c_str(), TextKind::path);
    expect(std::fclose(stream) == 0);
    const std::string shown(line, size);
    std::free(line);
    expect(shown == "output_file:\n    " + std::string(path.view()) + "\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    char current[PATH_MAX];
    expect(getcwd(current, sizeof current) != nullptr);
    const std::string described = described_full_path(typed, current);

    const std::optional<PathText> full = resolve_full_path(typed.c_str());
    expect(full.has_value() == (described.size() <= LONGEST_FULL_PATH));
    if (!typed.empty() && typed[0] != '/') {
        const std::optional<PathText> joined = resolve_full_path((std::string(current) + "/" + typed).c_str());
        expect(joined.has_value() == full.has_value() && (!full || joined->view() == full->view()));
    }
    const std::optional<PathText> output = make_default_output_path(typed.c_str());
    if (!full) {
        expect(!output);
        return 0;
    }
    expect(full->view() == described);
    check_form(*full, LONGEST_FULL_PATH);
    const std::string_view text = full->view();
    const std::string_view last = split_names(typed).back();
    const bool names_folder = !typed.empty() && (last.empty() || last == "." || last == "..");
    expect((text.back() == '/') == (names_folder || text == "/"));
    check_resolves_to_itself(*full);
    check_result_line(*full);

    const std::string_view folder = text.substr(0, text.rfind('/') + 1);
    const std::size_t name = std::strlen("pzk.tmp");
    expect(output && output->view() == std::string(folder) + "pzk.tmp");
    check_form(*output, LONGEST_FULL_PATH + name);
    if (output->length <= LONGEST_FULL_PATH) {
        check_resolves_to_itself(*output);
    }
    check_result_line(*output);
    return 0;
}
