#pragma once

// The tool's texts as a user reads them, typed out in expected_texts.cpp
// independently of the tool's own table, and as the console receives them:
// in its code page, each line feed as the platform's line end.

#include <string>

// The two-line failure report of a stage, 0 to 9.
std::string failure_report(int stage);

// The usage banner, naming the tool `name`.
std::string banner(const std::string& name);
