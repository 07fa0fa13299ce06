#include "pzkview/failure_reason.h"

#include <cstring>

#include <sys/stat.h>

std::string open_failure_reason(const char* path, int error)
{
    struct stat status {};
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        return "is a directory";
    }
    return std::strerror(error);
}
