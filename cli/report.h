#pragma once

#include <cstdio>

#include "platform/console.h"

// Prints one of the tool's two-line reports into `stream`: the label and a
// colon, then the text, of `kind`, on a line of its own after four spaces
// ("output_file:", the path; "error:", the message).
void print_report(std::FILE* stream, const char* label, const char* text, TextKind kind);
