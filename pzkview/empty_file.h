#pragma once

#include <cstdio>

// Cuts the ordinary file open as `file` to no bytes; errno says why not.
// CMake builds one of empty_file_posix.cpp and empty_file_win32.cpp.
bool empty_file(std::FILE* file);
