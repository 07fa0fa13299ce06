# Two builds of one commit give the same packages byte for byte, wherever and
# whenever they are built, so anyone can check that a package came from this
# source: tools/check-reproducible builds one twice and compares.

# Objects record no folder of the builder (__FILE__, debug information).
# Debug builds keep whole paths for the debugger and for coverage.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                    "$<$<NOT:$<CONFIG:Debug>>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")

# The PE header of zubrik.exe would carry the time of linking.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The builder's umask reaches what cpack makes itself: the folders it installs
# into and, in a .deb, the modes of the package's own three members. The
# scripts set them as dpkg-deb would, so a restrictive umask neither changes
# the bytes nor ships a folder that only the builder can open.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack-folder-modes.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/cpack-deb-member-modes.cmake")

# cpack gives every member of the .deb and the .zip the time SOURCE_DATE_EPOCH
# when that is set; the script below sets it from the last commit when cpack
# runs, so that a commit made after configuring still stamps its own time.
find_package(Git QUIET)
set(CPACK_ZUBRIK_GIT "${GIT_EXECUTABLE}")
set(CPACK_ZUBRIK_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack-reproducible.cmake")
