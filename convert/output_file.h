#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "convert/pzk.h"
#include "convert/streams.h"
#include "platform/file_identity.h"
#include "platform/output.h"

// What both tools do to the file they write. A run opens its output once,
// refusing the input itself, and changes nothing in it until its last step.
// That step is taken by one run at a time for one file or FIFO; a run waits
// for its turn with stops let through, and holds them, for an ordinary file
// only, from then on:
// - a run that succeeded finds its file where the path points, or opens the
//   path again when the file went or was replaced meanwhile (removing an
//   empty file it had created), then empties it and writes the whole content
//   in one write; a content that cannot be written or closed whole is
//   emptied and removed;
// - a run that failed removes the file it opened, only while the path, not
//   followed through a link, still names that very file; where the system
//   refuses the removal it empties the file instead. A link stays, and so does
//   what it points to: a file the run made behind a link to nothing goes
//   only while it is still empty.
// Runs into one output thus end as they would one after another. A stop
// before the last step removes a file the run created that is still empty.
// A device, a pipe or standard output is only ever written, whole or not at
// all.
struct Output {
    const char* path;
    std::optional<FileIdentity> input_identity;
    std::optional<OutputHandle> opened;

    Output(const char* output_path, std::optional<FileIdentity> input);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // A run that did not finish its output takes the last step of a failure.
    ~Output();
};

enum class Opening {
    opened,
    failed,   // with the errno value of the cause
    is_input, // the path names the input file, which is left as it is
};

Opening open_output(Output& output, int& error);

// Standard output as the output (a tool told "-"), refused when it is the
// input: written at the position it has reached, whole or not at all, and
// never emptied or removed.
Opening open_standard_output(Output& output, int& error);

// The last step of a run that succeeded; false, with the errno value of the
// cause, when the content could not be written whole, after the last step of
// a failure.
bool finish_output(Output& output, std::span<const std::uint8_t> bytes, int& error);

// The last step of a run that failed.
void discard_output(Output& output);

// zubrik's pzk file: the conversion's writes are collected in memory and
// written whole by its flush, into the file at the path or into standard
// output.
struct PzkOutput {
    Output output;
    bool standard_output;
    std::uint8_t grid[PZK_FILE_BYTES] = {};
    std::size_t collected = 0;

    PzkOutput(const char* output_path, std::optional<FileIdentity> input, bool to_standard_output);
};

OutputTarget pzk_output_target(PzkOutput& output);
