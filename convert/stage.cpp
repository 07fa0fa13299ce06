/*
 * Defines the program's single conversion stage, initially STAGE_OUTPUT_PATH.
 */
#include "convert/stage.h"

Stage error_stage = STAGE_OUTPUT_PATH;
