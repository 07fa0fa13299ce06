# Builds for 32-bit x86 on a 64-bit x86 Debian: g++-multilib's -m32, and the
# libraries of Debian's i386 architecture (libssl-dev:i386), whose pkg-config
# files name them. The programs run here as they are, so nothing is
# cross-compiled.
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
