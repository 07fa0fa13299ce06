#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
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

FileIdentity identity_of(const struct stat& status)
{
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0};
}

// Links followed at most on the way to a file, as the kernel follows them.
constexpr int MOST_LINKS = 40;

// The stops that remove a created output, and what they remove: set up in
// full before `armed` says so, and read only by the handler.
constexpr int STOPS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct StopRemoval {
    volatile std::sig_atomic_t armed;
    int descriptor;
    FileIdentity identity;
    char path[PATH_MAX];
};
StopRemoval stop_removal;
sigset_t stops_before_hold;

sigset_t stop_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int stop : STOPS) {
        sigaddset(&set, stop);
    }
    return set;
}

// The lock that runs into one output take turns by: one byte far past any
// data, held by the open file description. It is not the whole-file lock of
// flock(1), so a user's `flock out.pzk zubrik ...` cannot deadlock with it.
constexpr off_t LOCK_OFFSET = off_t{1} << 62;

struct flock write_lock_request()
{
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = LOCK_OFFSET;
    request.l_len = 1;
    return request;
}

// How long a stop waits for another run's last step before it leaves the
// file as it is: that step takes milliseconds, so a longer wait is a holder
// that is not a run at all.
constexpr int STOP_LOCK_TRIES = 200;
constexpr long STOP_LOCK_PAUSE_NS = 10'000'000;

// True when the stop may look at the file: it holds the lock, or the file
// system has none.
bool lock_for_stop(int descriptor)
{
    struct flock request = write_lock_request();
    for (int tries = 0; tries < STOP_LOCK_TRIES; ++tries) {
        if (fcntl(descriptor, F_OFD_SETLK, &request) == 0) {
            return true;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            return errno == ENOLCK || errno == EINVAL;
        }
        const timespec pause{0, STOP_LOCK_PAUSE_NS};
        static_cast<void>(nanosleep(&pause, nullptr));
    }
    return false;
}

// Only what is safe in a signal handler: the lock, fstat, lstat and unlink,
// then the stop again with its default action, which ends the process.
extern "C" void on_stop(int stop)
{
    if (stop_removal.armed != 0 && lock_for_stop(stop_removal.descriptor)) {
        struct stat opened {};
        struct stat named {};
        if (fstat(stop_removal.descriptor, &opened) == 0 && opened.st_size == 0 &&
            lstat(stop_removal.path, &named) == 0 && identity_of(named) == stop_removal.identity) {
            static_cast<void>(unlink(stop_removal.path));
        }
    }
    static_cast<void>(signal(stop, SIG_DFL));
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, stop);
    static_cast<void>(raise(stop));
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

// Stops wait while it lives, whatever held them before.
struct StopsHeldHere {
    sigset_t before;
    StopsHeldHere()
    {
        const sigset_t stops = stop_set();
        static_cast<void>(sigprocmask(SIG_BLOCK, &stops, &before));
    }
    StopsHeldHere(const StopsHeldHere&) = delete;
    StopsHeldHere& operator=(const StopsHeldHere&) = delete;
    ~StopsHeldHere() { static_cast<void>(sigprocmask(SIG_SETMASK, &before, nullptr)); }
};

// The output at `descriptor`, opened under `removal_path`.
std::optional<OutputHandle> described_output(int descriptor, bool created, std::string removal_path, int& error)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        error = errno;
        close(descriptor);
        return std::nullopt;
    }
    OutputHandle output;
    output.system = descriptor;
    output.regular = S_ISREG(status.st_mode);
    output.takes_turns = output.regular || S_ISFIFO(status.st_mode);
    output.created = created;
    output.identity = identity_of(status);
    output.removal_path = std::move(removal_path);
    return output;
}

// `name` exists, but a plain open found nothing there: a symbolic link to
// nothing. Aims `name` at the link's target, so that the next O_EXCL tells
// whether this run creates it. A name that is no longer a link (it went
// meanwhile) is tried again as it is.
bool follow_link_to_nothing(std::string& name)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), target, sizeof target);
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
    // A relative target is taken from the link's folder, as the kernel takes it.
    name = to.front() == '/' ? std::string(to) : name.substr(0, name.rfind('/') + 1) + std::string(to);
    return true;
}

// The output's descriptor, or once that is closed, the lock's.
int descriptor_of(const OutputHandle& output)
{
    return static_cast<int>(output.system != -1 ? output.system : output.lock);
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
    // A trailing slash, "." or ".." says the path names a directory; keep
    // saying it, so that a file there is not taken for it.
    const std::string_view last(std::string_view(joined).substr(joined.rfind('/') + 1));
    if (full.empty() || last.empty() || last == "." || last == "..") {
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
    // A terminal as input never becomes the run's controlling terminal, whose
    // hang-up would end the run unreported.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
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

std::FILE* open_standard_input()
{
    // A descriptor of its own, so that closing the stream leaves standard
    // input open.
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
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
    return identity_of(status);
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

bool is_directory(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<OutputHandle> open_output_file(const char* path, int& error)
{
    std::string name = path;
    for (int links = 0; links <= MOST_LINKS; ++links) {
        {
            // A stop at any moment after the file exists must find it armed.
            const StopsHeldHere held;
            const int made = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (made >= 0) {
                std::optional<OutputHandle> output = described_output(made, true, name, error);
                if (output) {
                    remove_output_on_stop(&*output);
                }
                return output;
            }
        }
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
        // "w" would truncate: the file keeps its content until the last step.
        const int found = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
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
    std::optional<OutputHandle> output = described_output(descriptor, false, std::string(), error);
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
    // A descriptor of its own on the same open file: the lock belongs to the
    // open file, so it outlasts the close of the output, and a failed close
    // can still empty the file through it.
    const int lock = fcntl(static_cast<int>(output.system), F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
        return;
    }
    output.lock = lock;
    if (!output.takes_turns) {
        return;
    }
    // ENOLCK, or EINVAL where the kernel has no such locks: no lock, go on.
    struct flock request = write_lock_request();
    while (fcntl(lock, F_OFD_SETLKW, &request) != 0 && errno == EINTR) {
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

bool write_output_file(const OutputHandle& output, const std::uint8_t* bytes, std::size_t size, int& error)
{
    // One call, unless the system takes the bytes in parts, as a pipe may.
    while (size > 0) {
        const ssize_t written = write(static_cast<int>(output.system), bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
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
    if (lstat(output.removal_path.c_str(), &status) != 0 || identity_of(status) != output.identity) {
        return Removal::not_the_file;
    }
    return unlink(output.removal_path.c_str()) == 0 ? Removal::removed : Removal::refused;
}

void set_up_signals()
{
    // A valid signal number and SIG_IGN: signal cannot fail.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
    struct sigaction action {};
    action.sa_handler = on_stop;
    // One stop at a time: a second one waits for the first to end the run.
    action.sa_mask = stop_set();
    action.sa_flags = SA_RESTART;
    for (const int stop : STOPS) {
        struct sigaction before {};
        // `nohup` and a shell's background job start the tool ignoring a stop.
        if (sigaction(stop, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
            static_cast<void>(sigaction(stop, &action, nullptr));
        }
    }
}

void remove_output_on_stop(const OutputHandle* output)
{
    stop_removal.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (output == nullptr || !output->regular || !output->created || !output->identity ||
        output->removal_path.size() >= sizeof stop_removal.path) {
        return;
    }
    stop_removal.descriptor = static_cast<int>(output->system);
    stop_removal.identity = *output->identity;
    std::memcpy(stop_removal.path, output->removal_path.c_str(), output->removal_path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stop_removal.armed = 1;
}

void hold_stops()
{
    const sigset_t stops = stop_set();
    static_cast<void>(sigprocmask(SIG_BLOCK, &stops, &stops_before_hold));
}

void release_stops()
{
    static_cast<void>(sigprocmask(SIG_SETMASK, &stops_before_hold, nullptr));
}

bool names_standard_output(const char* path)
{
    struct stat named {};
    struct stat standard_output {};
    return stat(path, &named) == 0 && fstat(STDOUT_FILENO, &standard_output) == 0 &&
           identity_of(named) == identity_of(standard_output);
}
