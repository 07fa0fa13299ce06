/*
 * Runs the tool under test and gives tests their files: scratch folders, whole-file reads and
 * writes, and snapshots that turn a folder tree into comparable text. A snapshot maps each
 * relative path to a description from what_is_at, so one comparison shows both stray files and
 * wrong contents.
 */
#include "tests/tool_runner.h"

#include <fstream>
#include <iterator>
#include <random>

ToolRun run_tool(const std::vector<std::string>& words, const std::filesystem::path& directory,
                 const std::optional<std::vector<std::uint8_t>>& input, const Redirections& redirections)
{
    return run_program(tool_program(), words, directory, input, redirections);
}

std::string tool_program()
{
    return ZUBRIK_EXE;
}

TempDir::TempDir()
{
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name is already taken, so another number is drawn
    // and no existing folder is shared.
    do {
        path_ = base / ("zubrik-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, the same as one with no bytes.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

std::string what_is_at(const std::filesystem::path& path)
{
    // symlink_status does not follow links, so a link to nothing is still reported as a link, with
    // its target.
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    if (std::filesystem::is_directory(status)) {
        return "folder";
    }
    if (std::filesystem::is_symlink(status)) {
        return "link to " + std::filesystem::read_symlink(path).generic_string();
    }
    // Reading a FIFO or a device could wait for ever.
    if (!std::filesystem::is_regular_file(status)) {
        return "special file";
    }
    const std::vector<std::uint8_t> bytes = read_bytes(path);
    return "file of " + std::string(bytes.begin(), bytes.end());
}

} // namespace

FolderSnapshot folder_snapshot(const std::filesystem::path& folder)
{
    FolderSnapshot names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names[entry.path().lexically_relative(folder).generic_string()] = what_is_at(entry.path());
    }
    return names;
}

std::string shown_path(std::string path)
{
#ifdef _WIN32
    for (char& c : path) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
#endif
    return path;
}

std::string result_line(const std::filesystem::path& path)
{
    return console_text("output_file:\n    " + shown_path(path.string()) + "\n");
}
