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

# Folders that installing creates have the same modes whatever the builder's
# umask: a package must not ship a folder that only its builder can open.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# cpack gives every member of the .deb and the .zip the time SOURCE_DATE_EPOCH
# when that is set; the script below sets it from the last commit when cpack
# runs, so that a commit made after configuring still stamps its own time.
find_package(Git QUIET)
set(CPACK_ZUBRIK_GIT "${GIT_EXECUTABLE}")
set(CPACK_ZUBRIK_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack-reproducible.cmake")
