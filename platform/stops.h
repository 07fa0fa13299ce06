#pragma once

// Stops (signals on POSIX, console events on Windows) and what they remove.
// CMake builds one of stops_posix.cpp and stops_win32.cpp.

#include "platform/output.h"

// Writes that the system would otherwise end the process for (into a pipe
// whose reader has gone, beyond the file size limit) fail with an error
// instead, so that the tool can report them. Stops (SIGINT, SIGTERM, SIGHUP
// and SIGQUIT; on Windows Ctrl-C, Ctrl-Break and closing the console) end
// the process as they would have, after the removal that
// remove_output_on_stop prepares; that removal waits two seconds at most for
// another run's last step, then leaves the file. A stop the process was
// started ignoring stays ignored.
void set_up_signals();

// From now on a stop removes the output's file first when this run created
// it, it is still empty and its removal path still names it; a null output
// takes that back. Called with the stops held, from before the file exists.
void remove_output_on_stop(const OutputHandle* output);

// Stops wait from hold_stops until release_stops, so that the last step
// into an ordinary file is never cut in two.
void hold_stops();
void release_stops();
