#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/output.h"
#include "platform/stops.h"

namespace {

static_assert(PATH_MAX <= REMOVAL_PATH_ROOM, "every path that opens fits the removal path");

// Links followed at most on the way to a file, as the kernel follows them.
constexpr int MOST_LINKS = 40;

// A name as the open goes: the path, then the targets of links to nothing.
struct Name {
    char text[PATH_MAX];
};

// Copies `text` into `name`; false, with errno set, when it does not fit.
bool set_name(Name& name, std::string_view text)
{
    if (text.size() >= sizeof name.text) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name.text, text.data(), text.size());
    name.text[text.size()] = '\0';
    return true;
}

// Removes the file that an open has just made at `path` and that the run
// cannot keep, while that name is still an empty ordinary file of the same
// identity, or, where `made` is unknown because fstat failed, an empty
// ordinary file at all: nothing has been written into it, and a moment ago it
// was not there.
void remove_made_file(const char* path, std::optional<FileIdentity> made)
{
    struct stat named {};
    if (lstat(path, &named) == 0 && S_ISREG(named.st_mode) && named.st_size == 0 &&
        (!made || identity_of(named) == *made)) {
        static_cast<void>(unlink(path));
    }
}

// The output at `descriptor`, opened under `removal_path`, with the lock's
// descriptor beside it; none, with the descriptor closed and a file this
// open made removed, when fstat fails or no second descriptor can be had.
std::optional<OutputHandle> described_output(int descriptor, bool created, const char* removal_path, int& error)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        error = errno;
        if (created) {
            remove_made_file(removal_path, std::nullopt);
        }
        close(descriptor);
        return std::nullopt;
    }
    // A descriptor of its own on the same open file, had now or the run
    // fails: the lock belongs to the open file, so it outlasts the close of
    // the output, and a failed close can still empty the file through it.
    // Without it runs would not take turns, and such a close would leave the
    // content behind a link.
    const int lock = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
        error = errno;
        if (created) {
            remove_made_file(removal_path, identity_of(status));
        }
        close(descriptor);
        return std::nullopt;
    }
    OutputHandle output;
    output.system = descriptor;
    output.lock = lock;
    output.regular = S_ISREG(status.st_mode);
    output.takes_turns = output.regular || S_ISFIFO(status.st_mode);
    output.keeps_bytes = output.regular || S_ISBLK(status.st_mode);
    output.created = created;
    output.identity = identity_of(status);
    // Both names fit: each opened a file, so each is shorter than PATH_MAX.
    std::memcpy(output.removal_path, removal_path, std::strlen(removal_path) + 1);
    return output;
}

// `name` exists, but a plain open found nothing there: a symbolic link to
// nothing. Aims `name` at the link's target, so that the next O_EXCL tells
// whether this run creates it. A name that is no longer a link (it went
// meanwhile) is tried again as it is.
bool follow_link_to_nothing(Name& name)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(name.text, target, sizeof target);
    if (length < 0) {
        return errno == EINVAL || errno == ENOENT;
    }
    if (static_cast<std::size_t>(length) == sizeof target) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A link with no target leads nowhere a file could be made.
    if (length == 0) {
        errno = ENOENT;
        return false;
    }
    const std::string_view to(target, static_cast<std::size_t>(length));
    if (to.front() == '/') {
        return set_name(name, to);
    }
    // A relative target is taken from the link's folder, as the kernel takes it.
    const std::string_view link(name.text);
    const std::size_t folder = link.rfind('/') + 1;
    if (folder + to.size() >= sizeof name.text) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name.text + folder, to.data(), to.size());
    name.text[folder + to.size()] = '\0';
    return true;
}

// The output's descriptor, or once that is closed, the lock's.
int descriptor_of(const OutputHandle& output)
{
    return static_cast<int>(output.system != -1 ? output.system : output.lock);
}

} // namespace

std::optional<OutputHandle> open_output_file(const char* path, int& error)
{
    Name name;
    if (!set_name(name, path)) {
        error = errno;
        return std::nullopt;
    }
    for (int links = 0; links <= MOST_LINKS; ++links) {
        // A stop at any moment after the file exists must find it armed.
        hold_stops();
        const int made = open(name.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (made >= 0) {
            std::optional<OutputHandle> output = described_output(made, true, name.text, error);
            if (output) {
                output->made_behind_link = std::strcmp(name.text, path) != 0;
                remove_output_on_stop(&*output);
            }
            release_stops();
            return output;
        }
        release_stops();
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
        // "w" would truncate: the file keeps its content until the last step.
        const int found = open(name.text, O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (found >= 0) {
            return described_output(found, false, path, error);
        }
        if (errno != ENOENT || !follow_link_to_nothing(name)) {
            error = errno;
            return std::nullopt;
        }
    }
    error = ELOOP;
    return std::nullopt;
}

std::optional<OutputHandle> open_standard_output_file(int& error)
{
    // A descriptor of its own, so that closing it leaves standard output
    // open; it shares standard output's position.
    const int descriptor = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        error = errno;
        return std::nullopt;
    }
    std::optional<OutputHandle> output = described_output(descriptor, false, "", error);
    if (output) {
        // Where the shell's redirection put it, an ordinary file is only
        // written on; a pipe or a FIFO still takes turns.
        output->takes_turns = !output->regular && output->takes_turns;
        output->regular = false;
    }
    return output;
}

void lock_output_file(OutputHandle& output)
{
    if (!output.takes_turns) {
        return;
    }
    // Unbounded while a run holds it: a FIFO's reader may be slow. Stops cut
    // a pause short and end the run.
    while (try_turn(static_cast<int>(output.lock)) == Turn::held_by_a_run) {
        pause_for_turn();
    }
}

void release_output_lock(OutputHandle& output)
{
    if (output.lock != -1) {
        // Closing the last descriptor of the open file drops its lock.
        close(static_cast<int>(output.lock));
        output.lock = -1;
    }
}

bool path_names_output(const char* path, const OutputHandle& output)
{
    struct stat status {};
    return stat(path, &status) == 0 && identity_of(status) == output.identity;
}

bool truncate_output_file(const OutputHandle& output, int& error)
{
    if (ftruncate(descriptor_of(output), 0) != 0) {
        error = errno;
        return false;
    }
    return true;
}

namespace {

// A write into standard output's ordinary file that failed after `written`
// bytes (a full disk, the file size limit) is taken back: the file is cut to
// where the write began, and its position put there, so that what follows
// in the shell's redirection lines up. Only while the file ends where the
// write ended: a byte beyond it is another writer's, which stays.
void take_back(int descriptor, std::size_t written)
{
    const off_t end = lseek(descriptor, 0, SEEK_CUR);
    struct stat status {};
    if (end < 0 || static_cast<std::uint64_t>(end) < written || fstat(descriptor, &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size != end) {
        return;
    }
    const off_t start = end - static_cast<off_t>(written);
    if (ftruncate(descriptor, start) == 0) {
        static_cast<void>(lseek(descriptor, start, SEEK_SET));
    }
}

} // namespace

bool write_output_file(const OutputHandle& output, const std::uint8_t* bytes, std::size_t size, int& error)
{
    const int descriptor = static_cast<int>(output.system);
    std::size_t written = 0;
    // One call, unless the system takes the bytes in parts, as a pipe may.
    while (written < size) {
        const ssize_t part = write(descriptor, bytes + written, size - written);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            error = part < 0 ? errno : EIO;
            // A file the run empties and removes needs no taking back.
            if (!output.regular && output.keeps_bytes && written > 0) {
                take_back(descriptor, written);
            }
            return false;
        }
        written += static_cast<std::size_t>(part);
    }
    return true;
}

bool close_output_file(OutputHandle& output, int& error)
{
    const int closed = close(static_cast<int>(output.system));
    output.system = -1;
    if (closed != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool output_file_is_empty(const OutputHandle& output)
{
    struct stat status {};
    return fstat(descriptor_of(output), &status) == 0 && status.st_size == 0;
}

Removal remove_output_file(const OutputHandle& output)
{
    struct stat status {};
    if (lstat(output.removal_path, &status) != 0 || identity_of(status) != output.identity) {
        return Removal::not_the_file;
    }
    return unlink(output.removal_path) == 0 ? Removal::removed : Removal::refused;
}

bool names_standard_output(const char* path)
{
    struct stat named {};
    struct stat standard_output {};
    return stat(path, &named) == 0 && fstat(STDOUT_FILENO, &standard_output) == 0 &&
           identity_of(named) == identity_of(standard_output);
}
