#include "cli/report.h"

void print_report(std::FILE* stream, const char* label, const char* text)
{
    // A report that cannot be written is not reported: the exit status is 0
    // whatever happens, and nowhere else is left to say so.
    static_cast<void>(std::fprintf(stream, "%s:\n    %s\n", label, text));
}
