// Preloaded into zubrik or pzkview by a test: system calls on the output
// that fail, or that another program disturbs, in ways a local disk never
// shows. ZUBRIK_FAULT names the fault, or several with a comma between them,
// ZUBRIK_FAULT_PATH the output path as the tool spells it, and
// ZUBRIK_FAULT_LOG a file where what the fault saw is written, a line an
// event. Everything else goes through as usual.
//
// Only system calls here, once the constructor has looked up the next
// functions: a stop's handler reaches fcntl, fstat and unlink.

// Fortified headers define readlink inline, which this file defines itself.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Open = int (*)(const char*, int, ...);
using Fcntl = int (*)(int, int, ...);
using Fstat = int (*)(int, struct stat*);
using Write = ssize_t (*)(int, const void*, size_t);
using Close = int (*)(int);
using Unlink = int (*)(const char*);
using Readlink = ssize_t (*)(const char*, char*, size_t);

Open next_open;
Fcntl next_fcntl;
Fstat next_fstat;
Write next_write;
Close next_close;
Unlink next_unlink;
Readlink next_readlink;

const char* fault = "";
const char* output_path = "";
const char* log_path = nullptr;

// The byte the runs lock, far past any data.
constexpr std::int64_t TURNS_BYTE = std::int64_t{1} << 62;
static_assert(TURNS_BYTE <= std::numeric_limits<off_t>::max(), "file offsets of 64 bits (_FILE_OFFSET_BITS=64)");

// The names the tools call open, fcntl and fstat by, which the definitions
// below take from the same headers: with 64-bit file offsets glibc's headers
// name their 64-bit forms, and with 64-bit times on a 32-bit system those
// forms' own. The next functions are looked up under those names, as the
// plain names are the forms with 32-bit structures there.
#if defined(__USE_TIME_BITS64)
constexpr const char* OPEN_NAME = "open64";
constexpr const char* FCNTL_NAME = "__fcntl_time64";
constexpr const char* FSTAT_NAME = "__fstat64_time64";
#elif defined(__USE_FILE_OFFSET64)
constexpr const char* OPEN_NAME = "open64";
constexpr const char* FCNTL_NAME = "fcntl64";
constexpr const char* FSTAT_NAME = "fstat64";
#else
constexpr const char* OPEN_NAME = "open";
constexpr const char* FCNTL_NAME = "fcntl";
constexpr const char* FSTAT_NAME = "fstat";
#endif

// How often the output is replaced before its lock: well beyond the opens a
// run allows itself, yet a run that kept on would still end.
constexpr int MOST_REPLACEMENTS = 20;

int locks_seen = 0;
int replacements = 0;
int opened_output = -1; // the descriptor of the output's last open
bool fstat_failed = false;

__attribute__((constructor)) void look_up_next_functions()
{
    next_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, OPEN_NAME));
    next_fcntl = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, FCNTL_NAME));
    next_fstat = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, FSTAT_NAME));
    next_write = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    next_close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    next_unlink = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
    next_readlink = reinterpret_cast<Readlink>(dlsym(RTLD_NEXT, "readlink"));
    if (const char* named = std::getenv("ZUBRIK_FAULT")) {
        fault = named;
    }
    if (const char* path = std::getenv("ZUBRIK_FAULT_PATH")) {
        output_path = path;
    }
    log_path = std::getenv("ZUBRIK_FAULT_LOG");
}

// True when `name` is one of the faults named.
bool is(const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const char* at = fault;;) {
        const char* const end = std::strchr(at, ',');
        const std::size_t size = end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
        if (size == length && std::strncmp(at, name, length) == 0) {
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        at = end + 1;
    }
}

bool is_output(const char* path)
{
    return path != nullptr && std::strcmp(path, output_path) == 0;
}

void log_event(const char* line)
{
    if (log_path == nullptr) {
        return;
    }
    const int saved = errno;
    const int log = next_open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        static_cast<void>(next_write(log, line, std::strlen(line)));
        static_cast<void>(next_write(log, "\n", 1));
        static_cast<void>(next_close(log));
    }
    errno = saved;
}

// Another program writes a new file at the output path.
void replace_output()
{
    char fresh[4096];
    if (std::snprintf(fresh, sizeof fresh, "%s.fresh", output_path) >= static_cast<int>(sizeof fresh)) {
        return;
    }
    const int made = next_open(fresh, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (made >= 0) {
        static_cast<void>(next_close(made));
        static_cast<void>(std::rename(fresh, output_path));
    }
}

// Whether another open of the output, made now, finds the runs' lock held.
void log_lock_state(const char* event)
{
    const int other = next_open(output_path, O_RDONLY | O_CLOEXEC);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = TURNS_BYTE;
    request.l_len = 1;
    const bool held = other >= 0 && next_fcntl(other, F_OFD_GETLK, &request) == 0 && request.l_type != F_UNLCK;
    if (other >= 0) {
        static_cast<void>(next_close(other));
    }
    log_event(held ? event : "not locked");
}

// A chain of links to nothing that grows as it is followed: the target just
// read, a name beside the link, becomes a link to that name with an x more,
// so that no open ever meets more than one link of it.
void grow_chain(const char* link, const char* target, ssize_t length)
{
    const char* const slash = std::strrchr(link, '/');
    const int folder = slash == nullptr ? 0 : static_cast<int>(slash - link + 1);
    char name[4096];
    char next[4096];
    if (length <= 0 || std::memchr(target, '/', static_cast<size_t>(length)) != nullptr ||
        std::snprintf(name, sizeof name, "%.*s%.*s", folder, link, static_cast<int>(length), target) >=
            static_cast<int>(sizeof name) ||
        std::snprintf(next, sizeof next, "%.*sx", static_cast<int>(length), target) >= static_cast<int>(sizeof next)) {
        return;
    }
    const int saved = errno;
    static_cast<void>(symlink(next, name));
    errno = saved;
}

bool is_output_file(int descriptor)
{
    struct stat opened {};
    struct stat named {};
    return next_fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && stat(output_path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const int opened = next_open(path, flags, mode);
    if (opened >= 0 && is_output(path)) {
        opened_output = opened;
        fstat_failed = false;
        log_event("open");
    }
    return opened;
}

extern "C" int fcntl(int descriptor, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const bool lock_command = command == F_OFD_SETLKW || command == F_OFD_SETLK || command == F_OFD_GETLK;
    // A file system that keeps no locks, or a kernel that has no locks of an
    // open file.
    if (lock_command && (is("no_locks") || is("no_locks_einval"))) {
        errno = is("no_locks_einval") ? EINVAL : ENOLCK;
        return -1;
    }
    // Each try at the runs' lock, waiting or not.
    if (command == F_OFD_SETLKW || command == F_OFD_SETLK) {
        ++locks_seen;
        log_event("lock");
        if (is("lock_interrupted") && locks_seen == 1) {
            errno = EINTR;
            return -1;
        }
        if (is("replace_before_lock") && replacements < MOST_REPLACEMENTS) {
            ++replacements;
            replace_output();
        }
    }
    return next_fcntl(descriptor, command, argument);
}

extern "C" int fstat(int descriptor, struct stat* status)
{
    if (is("fstat_fails_after_open") && descriptor == opened_output && !fstat_failed) {
        fstat_failed = true;
        errno = EIO;
        return -1;
    }
    const int result = next_fstat(descriptor, status);
    if (result == 0 && is("pipe_reports_size") && S_ISFIFO(status->st_mode)) {
        // As some FUSE file systems report a pipe: a size it cannot seek in.
        status->st_size = off_t{1} << 20;
    }
    return result;
}

extern "C" ssize_t write(int descriptor, const void* bytes, size_t size)
{
    if (is("write_returns_zero") && size > 0 && is_output_file(descriptor)) {
        return 0;
    }
    return next_write(descriptor, bytes, size);
}

extern "C" int close(int descriptor)
{
    if (descriptor == opened_output) {
        opened_output = -1;
        log_event("close");
    }
    return next_close(descriptor);
}

extern "C" int unlink(const char* path)
{
    if (is("lock_at_unlink") && is_output(path)) {
        log_lock_state("unlink while locked");
    }
    return next_unlink(path);
}

extern "C" ssize_t readlink(const char* path, char* target, size_t size)
{
    if (is("links_grow") && std::strncmp(path, output_path, std::strlen(output_path)) == 0) {
        const ssize_t length = next_readlink(path, target, size);
        log_event("readlink");
        grow_chain(path, target, length);
        return length;
    }
    if (!is_output(path)) {
        return next_readlink(path, target, size);
    }
    if (is("readlink_fails")) {
        errno = EIO;
        return -1;
    }
    if (is("readlink_finds_link_gone")) {
        static_cast<void>(next_unlink(path));
    }
    if (is("readlink_finds_link_replaced")) {
        static_cast<void>(next_unlink(path));
        const int made = next_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0) {
            static_cast<void>(next_write(made, "swapped in", 10));
            static_cast<void>(next_close(made));
        }
    }
    if (is("readlink_returns_nothing")) {
        // What the buffer held before stays, and is no part of a target.
        std::memset(target, 'x', size);
        return 0;
    }
    if (is("readlink_fills_buffer") && size > 0) {
        // A target cut at the buffer's end, its first part a name that a run
        // taking it for the whole target would make.
        std::memset(target, 0, size);
        std::memcpy(target, "made.bmp", size < 8 ? size : 8);
        return static_cast<ssize_t>(size);
    }
    return next_readlink(path, target, size);
}
