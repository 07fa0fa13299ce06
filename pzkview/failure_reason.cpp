/*
 * Checks for a directory first, whatever error the attempt left.
 */
#include "pzkview/failure_reason.h"

#include <cstring>

#include "platform/paths.h"

const char* open_failure_reason(const char* path, int error)
{
    return is_directory(path) ? "is a directory" : std::strerror(error);
}
