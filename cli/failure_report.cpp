#include "cli/failure_report.h"

#include <cstdio>

#include "cli/stage_messages.h"
#include "convert/stage.h"

void print_error()
{
    std::printf("error:\n    %s\n", stage_message(error_stage));
}
