#include "convert/output_file.h"

#include <cerrno>
#include <cstring>

#include "platform/stops.h"

namespace {

// A run whose path keeps naming another file than the one it opened gives up
// after this many opens, rather than chase it for ever.
constexpr int MOST_OPENS = 8;

// Stops wait while it lives.
struct HeldStops {
    HeldStops() { hold_stops(); }
    HeldStops(const HeldStops&) = delete;
    HeldStops& operator=(const HeldStops&) = delete;
    ~HeldStops() { release_stops(); }
};

// Lets go of the output, leaving the file as it is.
void let_go(Output& output)
{
    OutputHandle& file = *output.opened;
    remove_output_on_stop(nullptr);
    // Nothing is written at this point, so a close can lose nothing.
    int ignored = 0;
    static_cast<void>(close_output_file(file, ignored));
    release_output_lock(file);
    output.opened.reset();
}

// A failure's removal, under the lock.
void remove_or_empty(OutputHandle& file)
{
    // The content was going anyway; what cannot be emptied either stays as
    // the failure left it.
    if (remove_output_file(file) == Removal::refused) {
        int ignored = 0;
        static_cast<void>(truncate_output_file(file, ignored));
    }
}

// The last step of a success, under the lock, into the file the path names.
bool write_whole(Output& output, std::span<const std::uint8_t> bytes, int& error)
{
    OutputHandle& file = *output.opened;
    const bool written = (!file.regular || truncate_output_file(file, error)) &&
                         write_output_file(file, bytes.data(), bytes.size(), error);
    // From here on the file is whole, or emptied below: a stop has nothing
    // to take back.
    remove_output_on_stop(nullptr);
    int close_error = 0;
    const bool closed = close_output_file(file, close_error);
    if (written && !closed) {
        error = close_error;
    }
    if ((!written || !closed) && file.regular) {
        // No part of the content stays, also behind a link or where the file
        // cannot be removed: a failed close leaves the lock's handle to empty
        // it through.
        int ignored = 0;
        static_cast<void>(truncate_output_file(file, ignored));
        static_cast<void>(remove_output_file(file));
    }
    release_output_lock(file);
    output.opened.reset();
    return written && closed;
}

// An opened file becomes the run's output, unless it is the input.
Opening take_output(Output& output, std::optional<OutputHandle> file)
{
    if (!file) {
        return Opening::failed;
    }
    // Checked on the handle that would be written: no second open that a pipe
    // would take for its connection, and no other name or link gets past.
    // Bytes written into a socket, a pipe or a terminal never come back as
    // what the run reads, so one of those as both streams is no overwrite.
    if (file->keeps_bytes && file->identity && output.input_identity &&
        same_file(*file->identity, *output.input_identity)) {
        int ignored = 0;
        // Nothing was written to it: its close can lose nothing.
        static_cast<void>(close_output_file(*file, ignored));
        release_output_lock(*file);
        return Opening::is_input;
    }
    output.opened = file;
    return Opening::opened;
}

} // namespace

Output::Output(const char* output_path, std::optional<FileIdentity> input) : path(output_path), input_identity(input)
{
}

Output::~Output()
{
    discard_output(*this);
}

Opening open_output(Output& output, int& error)
{
    return take_output(output, open_output_file(output.path, error));
}

Opening open_standard_output(Output& output, int& error)
{
    return take_output(output, open_standard_output_file(error));
}

bool finish_output(Output& output, std::span<const std::uint8_t> bytes, int& error)
{
    for (int opens = 1;; ++opens) {
        OutputHandle& file = *output.opened;
        // Waiting for another run's last step lets stops through.
        lock_output_file(file);
        if (!file.regular) {
            // A pipe's, a FIFO's or a device's reader may be slow or gone:
            // nothing there for a stop to take back, so stops stay free.
            return write_whole(output, bytes, error);
        }
        {
            const HeldStops held;
            if (path_names_output(output.path, file)) {
                return write_whole(output, bytes, error);
            }
            // A file this run made, and that its name still leads to, goes
            // when the content goes elsewhere.
            if (file.created && output_file_is_empty(file)) {
                static_cast<void>(remove_output_file(file));
            }
            let_go(output);
        }
        // The file went, or another took its name, since it was opened: the
        // content goes where the path points now, as if this run came later.
        // Opening may wait (for a FIFO's reader), so stops are let through.
        // A path that keeps changing, or comes to name the input, is given up.
        if (opens == MOST_OPENS) {
            error = EBUSY;
            return false;
        }
        const Opening opening = open_output(output, error);
        if (opening != Opening::opened) {
            if (opening == Opening::is_input) {
                error = EBUSY;
            }
            return false;
        }
    }
}

void discard_output(Output& output)
{
    if (!output.opened) {
        return;
    }
    if (output.opened->regular) {
        // Waits for another run's last step, letting stops through, then
        // removes what this run opened. A file this run made behind a link
        // to nothing that another run has filled since stays: after that
        // run's last step, this run would have found it there and left it,
        // as it leaves what any link points to.
        lock_output_file(*output.opened);
        const HeldStops held;
        if (!output.opened->made_behind_link || output_file_is_empty(*output.opened)) {
            remove_or_empty(*output.opened);
        }
        let_go(output);
        return;
    }
    let_go(output);
}

namespace {

std::size_t collect(void* context, const void* data, std::size_t size, std::size_t count)
{
    auto& pzk = *static_cast<PzkOutput*>(context);
    if (size == 0) {
        return 0;
    }
    const std::size_t room = (PZK_FILE_BYTES - pzk.collected) / size;
    const std::size_t items = count < room ? count : room;
    std::memcpy(pzk.grid + pzk.collected, data, items * size);
    pzk.collected += items * size;
    return items;
}

bool finish(void* context)
{
    auto& pzk = *static_cast<PzkOutput*>(context);
    int ignored = 0;
    return finish_output(pzk.output, {pzk.grid, pzk.collected}, ignored);
}

bool create(void* context, OutputStream* stream)
{
    auto& pzk = *static_cast<PzkOutput*>(context);
    int ignored = 0;
    const Opening opening =
        pzk.standard_output ? open_standard_output(pzk.output, ignored) : open_output(pzk.output, ignored);
    if (opening != Opening::opened) {
        return false;
    }
    *stream = OutputStream{&pzk, collect, finish};
    return true;
}

} // namespace

PzkOutput::PzkOutput(const char* output_path, std::optional<FileIdentity> input, bool to_standard_output)
    : output(output_path, input), standard_output(to_standard_output)
{
}

OutputTarget pzk_output_target(PzkOutput& output)
{
    return OutputTarget{&output, create};
}
