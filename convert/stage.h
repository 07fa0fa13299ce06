#pragma once

#include <cstdint>

// The step a conversion has reached. A failed conversion leaves the step that
// failed here and the front end prints that step's message; the conversion only
// ever moves it forward.
enum Stage : std::int32_t {
    STAGE_OUTPUT_PATH = 0,
    STAGE_OPEN_INPUT = 1,
    STAGE_READ_FILE_HEADER = 2,
    STAGE_CHECK_SIGNATURE = 3,
    STAGE_CREATE_OUTPUT = 4,
    STAGE_READ_INFO_HEADER = 5,
    STAGE_CHECK_COMPRESSION = 6,
    STAGE_READ_PALETTE = 7,
    STAGE_ALLOC_BUFFER = 8,
    STAGE_WRITE_OUTPUT = 9,
};

extern Stage error_stage;
