#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

constexpr std::size_t LONGEST_PATH = PATH_MAX - 1;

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

} // namespace

std::optional<std::string> resolve_full_path(const char* path)
{
    char current[PATH_MAX];
    if (path[0] != '/' && getcwd(current, sizeof current) == nullptr) {
        return std::nullopt;
    }
    if (path[0] == '\0') {
        return std::string(current);
    }
    std::string joined = path[0] == '/' ? std::string(path) : std::string(current) + '/' + path;

    std::vector<std::string_view> components;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const std::size_t end = rest.find('/');
        const std::string_view component = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
            continue;
        }
        components.push_back(component);
    }

    std::string full;
    for (const std::string_view component : components) {
        full += '/';
        full += component;
    }
    // A trailing slash says the path names a directory; keep saying it.
    if (full.empty() || joined.back() == '/') {
        full += '/';
    }
    if (full.size() > LONGEST_PATH) {
        return std::nullopt;
    }
    return full;
}

PathRules platform_path_rules()
{
    return PathRules{is_slash, never_lead, false};
}

std::FILE* open_input_file(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

std::optional<FileIdentity> file_identity(std::FILE* file)
{
    struct stat status {};
    if (fstat(fileno(file), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool is_regular_file(std::FILE* file)
{
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

std::optional<std::int64_t> file_size(std::FILE* file)
{
    struct stat status {};
    // Files under /proc and /sys, and some FUSE ones, report 0 bytes yet hold
    // some: a file of size 0 is read forward, as a pipe is.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_size);
}

void seek_file(std::FILE* file, std::int64_t offset)
{
    fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}

std::FILE* open_output_file(const char* path)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    // "w" on a descriptor that is already open truncates nothing.
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
    }
    return file;
}

bool truncate_file(std::FILE* file)
{
    return ftruncate(fileno(file), 0) == 0;
}

void ignore_write_signals()
{
    // A valid signal number and SIG_IGN: signal cannot fail.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}
