/*
 * Empties the open file through its descriptor, leaving its position unchanged.
 */
#include "pzkview/empty_file.h"

#include <unistd.h>

bool empty_file(std::FILE* file)
{
    return ftruncate(fileno(file), 0) == 0;
}
