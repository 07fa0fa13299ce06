#include "convert/stage.h"

std::int32_t error_stage = STAGE_OUTPUT_PATH;
