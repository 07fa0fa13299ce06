#include "cli/report.h"

void print_report(std::FILE* stream, const char* label, const char* text, TextKind kind)
{
    // A report that cannot be written is not reported: the exit status is 0
    // whatever happens, and nowhere else is left to say so.
    write_text(stream, label, TextKind::message);
    write_text(stream, ":\n    ", TextKind::message);
    write_text(stream, text, kind);
    write_text(stream, "\n", TextKind::message);
}
