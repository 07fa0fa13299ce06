// libFuzzer harness: runs the tool's conversion job on the fuzzer's bytes, from
// memory, and checks the tool's promises on every input.
//
// - success: exactly 768 bytes written, error_stage at the last stage;
// - failure: a stage from 1 to 9, and the output created exactly when the
//   stage lies past its creation (that is what makes the tool remove it);
// - never more than 768 bytes written.

#include <cstdint>
#include <cstdlib>

#include "convert/memory_streams.h"
#include "convert/stage.h"
#include "convert/stream_job.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryInput input{{data, size}};
    MemoryOutput output;
    error_stage = STAGE_OPEN_INPUT;
    const bool ok = convert_bmp_stream(memory_input_stream(input), memory_output_target(output));

    if (output.written > 768) {
        std::abort();
    }
    if (ok && (output.written != 768 || error_stage != STAGE_WRITE_OUTPUT)) {
        std::abort();
    }
    if (!ok && (error_stage < STAGE_OPEN_INPUT || error_stage > STAGE_WRITE_OUTPUT ||
                output.created != (error_stage > STAGE_CREATE_OUTPUT))) {
        std::abort();
    }
    return 0;
}
