/*
 * The old directory is recorded before the switch and restored on destruction; since it is
 * process-wide state, nested instances must end in reverse order.
 */
#pragma once

#include <filesystem>

// Makes a folder the current directory until it goes.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;
    ~CurrentDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};
