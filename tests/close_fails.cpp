// Preloaded into zubrik or pzkview by a fault test: closing an ordinary file
// that was open for writing closes it but reports EIO, as a network file
// system reports a write it had put off. Everything else closes as usual.

#include <cerrno>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

extern "C" int close(int descriptor)
{
    using Close = int (*)(int);
    static const auto next_close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const int flags = fcntl(descriptor, F_GETFL);
    struct stat status {};
    const bool written =
        flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const int closed = next_close(descriptor);
    if (written && closed == 0) {
        errno = EIO;
        return -1;
    }
    return closed;
}
