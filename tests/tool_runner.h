#pragma once

// Runs the built tool as a user's shell would, and gives each test a folder of
// its own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int exit_status;
    std::string output; // standard output, bytes as written
};

// Runs the tool in `directory` with `words` as its command-line words, the
// first being the invocation name exactly as a user would have typed it.
ToolRun run_tool(const std::vector<std::string>& words, const std::filesystem::path& directory);

// A fresh empty folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Console text as the platform writes it: each line feed as its line end.
std::string console_text(const std::string& text);

// A path as the result line shows it: as it is, or with A to Z lowered where
// file names ignore case.
std::string shown_path(std::string path);

// The tool's result line for a written path.
std::string result_line(const std::filesystem::path& path);
