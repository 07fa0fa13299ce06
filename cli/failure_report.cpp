/*
 * Reports the stage error_stage holds at the time of the call.
 */
#include "cli/failure_report.h"

#include "cli/report.h"
#include "cli/stage_messages.h"
#include "convert/stage.h"

void print_error(std::FILE* report)
{
    print_report(report, "error", stage_message(error_stage), TextKind::message);
}
