#pragma once

#include <cstdint>

// The message of a failure stage, in the console's code page; the fallback
// text for a value that names no stage.
const char* stage_message(std::int32_t stage);
