#pragma once

// Prints the two-line failure report for the stage held in error_stage.
void print_error();
