#pragma once

#include <cstdio>

// Prints the two-line failure report for the stage held in error_stage into
// `report`, standard output unless that is the output file itself.
void print_error(std::FILE* report);
