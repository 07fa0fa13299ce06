// <fcntl.h> as a POSIX system without locks of an open file has it, for
// tools/lint: the product sources compiled against it take the branches
// written for such a system, which no build here would compile otherwise.
#pragma once

#include_next <fcntl.h>

#undef F_OFD_GETLK
#undef F_OFD_SETLK
#undef F_OFD_SETLKW
