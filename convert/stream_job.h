#pragma once

#include "convert/streams.h"

// The conversion job on an input that is already open, with error_stage at
// STAGE_OPEN_INPUT: reads the bitmap through `input` and writes the 768-byte
// pzk file into the stream that `output_target` creates once the file header
// has passed. On failure error_stage names the step that failed; disposing of
// a created output is the caller's.
bool convert_bmp_stream(const InputStream& input, const OutputTarget& output_target);
