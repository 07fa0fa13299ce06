// libFuzzer harness: runs the tool's conversion job on the fuzzer's bytes, from
// memory, read once as a file (seeking) and once as a pipe (forward only), and
// checks the tool's promises on every input.
//
// - success: exactly 768 bytes written, error_stage at the last stage;
// - failure: a stage from 1 to 9, and the output created exactly when the
//   stage lies past its creation (that is what makes the tool remove it);
// - never more than 768 bytes written;
// - both readings agree on everything: success, stage, output and its bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/memory_streams.h"
#include "convert/stage.h"
#include "convert/stream_job.h"

namespace {

struct Run {
    bool ok;
    Stage stage;
    MemoryOutput output;
};

void convert(InputStream (*stream_of)(MemoryInput&), const std::uint8_t* data, std::size_t size, Run& run)
{
    MemoryInput input{{data, size}};
    error_stage = STAGE_OPEN_INPUT;
    run.ok = convert_bmp_stream(stream_of(input), memory_output_target(run.output));
    run.stage = error_stage;
}

void check_promises(const Run& run)
{
    if (run.output.written > 768) {
        std::abort();
    }
    if (run.ok && (run.output.written != 768 || run.stage != STAGE_WRITE_OUTPUT)) {
        std::abort();
    }
    if (!run.ok && (run.stage < STAGE_OPEN_INPUT || run.stage > STAGE_WRITE_OUTPUT ||
                    run.output.created != (run.stage > STAGE_CREATE_OUTPUT))) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Run seeking{};
    Run forward{};
    convert(memory_input_stream, data, size, seeking);
    convert(forward_memory_input_stream, data, size, forward);
    check_promises(seeking);
    check_promises(forward);
    if (seeking.ok != forward.ok || seeking.stage != forward.stage ||
        seeking.output.created != forward.output.created || seeking.output.written != forward.output.written ||
        std::memcmp(seeking.output.bytes, forward.output.bytes, seeking.output.written) != 0) {
        std::abort();
    }
    return 0;
}
