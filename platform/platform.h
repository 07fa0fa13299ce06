#pragma once

// What differs between the platforms zubrik runs on. CMake builds one of
// platform_posix.cpp and platform_win32.cpp.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// The absolute form of `path`, made against the current directory on the text
// alone ("." dropped, ".." removing the component before it); an empty path
// gives the current directory. None when the platform cannot give it or it
// exceeds the platform's path limit.
std::optional<std::string> resolve_full_path(const char* path);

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

struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    bool operator==(const FileIdentity&) const = default;
};

// Opens an existing file for reading in binary mode. A directory does not
// open; a FIFO waits for its writer, as for any program reading one.
std::FILE* open_input_file(const char* path);

std::optional<FileIdentity> file_identity(std::FILE* file);

// True for an ordinary file on disk, as opposed to a device or a pipe.
bool is_regular_file(std::FILE* file);

// Bytes in an ordinary file, which can seek; none for a pipe, a device or a
// socket, which are read forward only, and none for an ordinary file that
// reports no bytes, which may hold some all the same.
std::optional<std::int64_t> file_size(std::FILE* file);

// Moves an ordinary file to an offset within its size, where the move cannot
// fail.
void seek_file(std::FILE* file, std::int64_t offset);

// Opens a file for writing in binary mode, creating it when it is missing but
// leaving what it holds: nothing changes until the caller truncates or writes.
// A FIFO waits for its reader, as for any program writing one.
std::FILE* open_output_file(const char* path);

// Cuts an ordinary file opened for writing to 0 bytes.
bool truncate_file(std::FILE* file);

// Writes that the system would otherwise end the process for (into a pipe whose
// reader has gone, beyond the file size limit) fail with an error instead, so
// that the tool can report them.
void ignore_write_signals();
