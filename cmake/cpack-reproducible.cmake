# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the time stamped
# on every member is the last commit's, and archive times are taken in UTC.

# CPack's source packages (cpack --config CPackSourceConfig.cmake, the one
# config that packs folders) would take the source folder as it stands, build
# trees and stray files too, with the modes of the builder's umask. The source
# tarball is git archive's instead: the tracked files of one commit.
if(CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "zubrik's source tarball is made with git archive, from the tracked files alone:\n"
                      "  git -c tar.umask=022 archive --format=tar --prefix=zubrik-${CPACK_PACKAGE_VERSION}/ HEAD | "
                      "gzip -9n >zubrik-${CPACK_PACKAGE_VERSION}.tar.gz\n"
                      "(doc/packaging.md, Reproducible packages)")
endif()

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(commit_time "")
  # Only a clone's own commit: a source tarball unpacked inside another work
  # tree, such as a packaging repository, is no commit of that repository.
  set(work_tree "")
  if(CPACK_ZUBRIK_GIT)
    execute_process(COMMAND "${CPACK_ZUBRIK_GIT}" -C "${CPACK_ZUBRIK_SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE work_tree OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(work_tree)
    file(REAL_PATH "${work_tree}" work_tree)
    file(REAL_PATH "${CPACK_ZUBRIK_SOURCE_DIR}" source_dir)
  endif()
  if(work_tree AND work_tree STREQUAL source_dir)
    execute_process(COMMAND "${CPACK_ZUBRIK_GIT}" -C "${CPACK_ZUBRIK_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  else()
    message(STATUS "No commit to take the package's time from: its members get the time of packing")
  endif()
endif()

# A ZIP member's time is a local date and time; the same one everywhere.
set(ENV{TZ} UTC)
