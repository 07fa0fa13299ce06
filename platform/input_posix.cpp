#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/input.h"

namespace {

// The input at `descriptor`, told by its one fstat; none, with the
// descriptor closed and errno set, when that fails or it is a folder.
std::optional<InputFile> described_input(int descriptor, bool forward)
{
    InputFile file;
    file.system = descriptor;
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    file.identity = identity_of(status);
    // Files under /proc and /sys, and some FUSE ones, report 0 bytes yet hold
    // some: a file of size 0 is read forward, as a pipe is.
    if (!forward && S_ISREG(status.st_mode) && status.st_size > 0) {
        file.size = static_cast<std::int64_t>(status.st_size);
    }
    return file;
}

} // namespace

InputFile::~InputFile()
{
    if (system != -1) {
        static_cast<void>(close(static_cast<int>(system)));
    }
}

std::optional<InputFile> open_input_file(const char* path)
{
    // A terminal as input never becomes the run's controlling terminal, whose
    // hang-up would end the run unreported.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return described_input(descriptor, false);
}

std::optional<InputFile> open_standard_input()
{
    // A descriptor of its own, so that closing it leaves standard input open.
    const int descriptor = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        return std::nullopt;
    }
    return described_input(descriptor, true);
}

std::optional<std::size_t> read_input(const InputFile& file, std::uint8_t* into, std::size_t count, std::int64_t offset)
{
    const int descriptor = static_cast<int>(file.system);
    for (;;) {
        // An ordinary file is read where asked, with no seek and whatever its
        // descriptor's position.
        const ssize_t got =
            file.size ? pread(descriptor, into, count, static_cast<off_t>(offset)) : read(descriptor, into, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}
