# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all on amd64): checked buffer functions, stack protector and
# stack clash probes, control-flow markers, read-only relocations bound at
# start-up, and a position-independent executable. The release preset, and so
# the Debian package, turns it on; a distribution that passes flags of its own
# leaves it off.
option(ZUBRIK_HARDENING "Build with Debian's hardening flags (ELF platforms)" OFF)
if(NOT ZUBRIK_HARDENING)
  return()
endif()
# -z relro and -z now are ELF linker options.
if(NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  message(FATAL_ERROR "ZUBRIK_HARDENING takes ELF's linker options; this platform's programs are ${CMAKE_EXECUTABLE_FORMAT}")
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

include(CheckCXXCompilerFlag)
# -fcf-protection is x86's and -fstack-clash-protection is not on every
# target either: a flag this compiler does not take is left out, and said so.
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ZUBRIK_HAS${flag}" result)
  check_cxx_compiler_flag(${flag} ${result})
  if(${result})
    add_compile_options(${flag})
  else()
    message(WARNING "${CMAKE_CXX_COMPILER} does not take ${flag}: built without it")
  endif()
endforeach()
add_link_options("LINKER:-z,relro,-z,now")
# The checked functions need the optimiser, which Debug builds go without.
# Undefined first, so that a level already in CMAKE_CXX_FLAGS gives way
# without a warning of redefinition in every file.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
