#include "cli/failure_report.h"

#include "cli/stage_messages.h"
#include "convert/stage.h"

void print_error(std::FILE* report)
{
    std::fprintf(report, "error:\n    %s\n", stage_message(error_stage));
}
