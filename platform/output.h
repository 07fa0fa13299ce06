#pragma once

// The files the tools write. CMake builds one of output_posix.cpp and
// output_win32.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/file_identity.h"

// Room for the name under which a run may remove its file, terminator
// included.
inline constexpr std::size_t REMOVAL_PATH_ROOM = 4096;

// The output side. A run opens its output once and changes nothing in it
// until its last step: then it either writes the whole content or, after a
// failure, removes the file it opened. Runs into one output take turns at
// that step.

// An output as open_output_file opened it.
struct OutputHandle {
    std::intptr_t system = -1; // the descriptor, or the Windows handle
    // A second handle on the same open file, had when the output opens: it
    // holds the lock and outlasts the output's close.
    std::intptr_t lock = -1;
    bool regular = false;     // an ordinary file on disk, emptied and removed by the run; else only ever written
    bool takes_turns = false; // runs into it take turns at their last step: an ordinary file, or a FIFO
    // What is written there can be read back: an ordinary file or a block
    // device, the only outputs that a write could make into the input.
    bool keeps_bytes = false;
    bool created = false; // this open made the file
    // ... at the target of a symbolic link to nothing, not at the path itself
    bool made_behind_link = false;
    bool can_remove = false; // Windows: the handle itself can remove its file
    std::optional<FileIdentity> identity;
    // The one name under which this run may remove its file: the path, or
    // the target that the open created behind a symbolic link to nothing.
    // Windows keeps it in UTF-8, which holds any name.
    char removal_path[REMOVAL_PATH_ROOM] = {};
};

// Opens `path` for writing without emptying it, creating a missing file; a
// symbolic link to nothing gets its target made. A FIFO waits for its reader
// and a busy named pipe for a free instance, as for any program writing one.
// A file this open creates is removed by a stop from the moment it exists,
// as remove_output_on_stop says, until that is taken back. None on failure,
// with the errno value of the cause in `error`: also when the lock's handle
// cannot be had, after removing a file the open made.
std::optional<OutputHandle> open_output_file(const char* path, int& error);

// Standard output as an output, for a tool told "-" or given a name of
// standard output: the file, pipe or device it writes into, through a handle
// of its own. It is written at the position standard output has reached,
// and never emptied or removed, as a shell's redirection expects: `regular`
// is false even for an ordinary file. None, with the errno value of the
// cause in `error`, when standard output is closed or the lock's handle
// cannot be had.
std::optional<OutputHandle> open_standard_output_file(int& error);

// Where the output takes turns, waits while another run holds its lock,
// then holds it until release_output_lock, through close_output_file. The
// lock is a byte far past any data. Only another run's lock is waited for:
// a lock of another kind, such as flock(1)'s or lockf(3)'s on the whole
// file, means another program holds the file, maybe for as long as this run
// lasts, and the run goes on without its turn. Windows cannot say who holds
// a lock, and a run's last step takes milliseconds: there a run waits two
// seconds at most for any holder. Stops end the wait. Where the file system
// has no locks the run goes on without one.
void lock_output_file(OutputHandle& output);
void release_output_lock(OutputHandle& output);

// True when `path`, followed through links, names the output's file.
bool path_names_output(const char* path, const OutputHandle& output);

// Each false with the errno value of the cause in `error`: cuts the output's
// ordinary file to 0 bytes, through the lock's handle once the output's own
// is closed; writes all of `bytes` at its current position; closes its
// handle (not the lock's), false when the close reports a lost write. A
// write into standard output's file that fails part way is taken back, while
// nothing follows it.
bool truncate_output_file(const OutputHandle& output, int& error);
bool write_output_file(const OutputHandle& output, const std::uint8_t* bytes, std::size_t size, int& error);
bool close_output_file(OutputHandle& output, int& error);

// True when the output's ordinary file holds no bytes.
bool output_file_is_empty(const OutputHandle& output);

enum class Removal {
    removed,
    not_the_file, // the removal path, not followed, is no longer this run's ordinary file
    refused,      // it is, but the system would not remove it
};

// Removes the output's file under its removal path, only when that name, not
// followed through a link, is still the ordinary file this run opened: never
// a link, a folder, a device, a pipe or a file put there since. The name is
// free at once, also where other runs still hold the file open.
Removal remove_output_file(const OutputHandle& output);

// True when `path` names the file that standard output writes into: the
// same file, pipe or device, or on Windows the console.
bool names_standard_output(const char* path);
