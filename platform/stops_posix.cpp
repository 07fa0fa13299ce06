#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/stops.h"

namespace {

// The stops that remove a created output, and what they remove: set up in
// full before `armed` says so, and read only by the handler.
constexpr int STOPS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct StopRemoval {
    volatile std::sig_atomic_t armed;
    int descriptor;
    FileIdentity identity;
    char path[REMOVAL_PATH_ROOM];
};
StopRemoval stop_removal;

// hold_stops nests: the outermost hold blocks the stops, and its release
// gives back the mask from before it.
int holds = 0;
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

// How long a stop waits for another run's last step before it leaves the
// file as it is: that step takes milliseconds, so a longer hold is a run
// that waits on a slow reader, or stopped.
constexpr int STOP_LOCK_TRIES = 200;

// True when the stop may look at the file: it holds the lock, or nothing a
// run waits for holds it.
bool lock_for_stop(int descriptor)
{
    for (int tries = 0; tries < STOP_LOCK_TRIES; ++tries) {
        if (try_turn(descriptor) != Turn::held_by_a_run) {
            return true;
        }
        pause_for_turn();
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

} // namespace

namespace {

// Until a run creates its output a stop has nothing to remove, and its
// default action ends the process as the handler would: the handlers are
// set up only then, with the stops held, so that a run into a file that is
// there already spends no system call on them.
void set_up_stop_handlers()
{
    static bool set_up = false;
    if (set_up) {
        return;
    }
    set_up = true;
    struct sigaction action {};
    action.sa_handler = on_stop;
    // One stop at a time: a second one waits for the first to end the run.
    action.sa_mask = stop_set();
    action.sa_flags = SA_RESTART;
    for (const int stop : STOPS) {
        struct sigaction before {};
        // `nohup` and a shell's background job start the tool ignoring a
        // stop: ignored again, one that came meanwhile is discarded.
        if (sigaction(stop, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
            static_cast<void>(sigaction(stop, &before, nullptr));
        }
    }
}

} // namespace

void set_up_signals()
{
    // A valid signal number and SIG_IGN: signal cannot fail.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
}

void remove_output_on_stop(const OutputHandle* output)
{
    stop_removal.armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (output == nullptr || !output->regular || !output->created || !output->identity) {
        return;
    }
    set_up_stop_handlers();
    stop_removal.descriptor = static_cast<int>(output->system);
    stop_removal.identity = *output->identity;
    static_assert(sizeof stop_removal.path == sizeof output->removal_path);
    std::memcpy(stop_removal.path, output->removal_path, sizeof stop_removal.path);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stop_removal.armed = 1;
}

void hold_stops()
{
    if (holds++ == 0) {
        const sigset_t stops = stop_set();
        static_cast<void>(sigprocmask(SIG_BLOCK, &stops, &stops_before_hold));
    }
}

void release_stops()
{
    if (--holds == 0) {
        static_cast<void>(sigprocmask(SIG_SETMASK, &stops_before_hold, nullptr));
    }
}
