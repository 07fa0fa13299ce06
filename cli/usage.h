#pragma once

// Prints the usage banner, naming the tool by the base name of its invocation
// name, or by the invocation name as typed when that has no full path.
void print_usage(const char* invocation_name);
