#pragma once

#include "convert/stage.h"

// The message of a failure stage, in the console's code page.
const char* stage_message(Stage stage);
