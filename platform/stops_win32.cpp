#include <windows.h>

#include "platform/handles_win32.h"
#include "platform/stops.h"

namespace {

// What a stop removes, kept and read under the stop section.
struct StopRemoval {
    bool armed = false;
    OutputHandle output;
};

// Held by the last step and by a stop's handler, whose thread runs beside the
// main one: one waits for the other. It may be entered again by its holder.
struct StopSection {
    CRITICAL_SECTION section;
    StopRemoval removal;
    // The run holds its output's lock, through another handle than the one a
    // stop would take it by: a stop need not, and under Wine could not.
    bool own_lock = false;
    StopSection() { InitializeCriticalSection(&section); }
    StopSection(const StopSection&) = delete;
    StopSection& operator=(const StopSection&) = delete;
    ~StopSection() { DeleteCriticalSection(&section); }
};

StopSection& stop_section()
{
    static StopSection section;
    return section;
}

BOOL WINAPI on_console_stop(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    StopSection& stops = stop_section();
    EnterCriticalSection(&stops.section);
    if (stops.removal.armed) {
        auto* const handle = handle_of(stops.removal.output.system);
        LARGE_INTEGER size{};
        // Waits a while for another run's last step into the same file; a
        // file still locked after that is left as it is.
        if ((stops.own_lock || wait_for_lock(handle)) && GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0) {
            static_cast<void>(remove_file(stops.removal.output, handle));
        }
    }
    // As Windows ends a program that has no handler of its own. Nothing else
    // runs in the process: its last step waits above, and its handles, the
    // file's last among them, close with it.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void note_own_lock(bool held)
{
    StopSection& stops = stop_section();
    EnterCriticalSection(&stops.section);
    stops.own_lock = held;
    LeaveCriticalSection(&stops.section);
}

// Windows has no signal for a pipe without a reader or a file size limit:
// such a write fails by itself.
void set_up_signals()
{
    // A program started with Ctrl-C ignored gets no call for it.
    stop_section();
    SetConsoleCtrlHandler(on_console_stop, TRUE);
}

void remove_output_on_stop(const OutputHandle* output)
{
    StopSection& stops = stop_section();
    EnterCriticalSection(&stops.section);
    stops.removal.armed = output != nullptr && output->regular && output->created && output->identity;
    if (stops.removal.armed) {
        stops.removal.output = *output;
    }
    LeaveCriticalSection(&stops.section);
}

void hold_stops()
{
    EnterCriticalSection(&stop_section().section);
}

void release_stops()
{
    LeaveCriticalSection(&stop_section().section);
}
