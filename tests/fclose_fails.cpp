// Preloaded into zubrik or pzkview by a fault test: closing a file that was
// open for writing closes it but reports EIO, as a network file system reports
// a write it had put off. Files open for reading close as usual.

#include <cerrno>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>

extern "C" int fclose(std::FILE* file)
{
    using Fclose = int (*)(std::FILE*);
    static const auto next_fclose = reinterpret_cast<Fclose>(dlsym(RTLD_NEXT, "fclose"));
    const int flags = fcntl(fileno(file), F_GETFL);
    const bool written = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    const int closed = next_fclose(file);
    if (written && closed == 0) {
        errno = EIO;
        return EOF;
    }
    return closed;
}
