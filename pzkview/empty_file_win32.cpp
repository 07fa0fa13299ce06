/*
 * Empties the open file through its descriptor; _chsize_s returns 0 on success.
 */
#include "pzkview/empty_file.h"

#include <io.h>

bool empty_file(std::FILE* file)
{
    return _chsize_s(_fileno(file), 0) == 0;
}
