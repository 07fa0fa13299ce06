# Line and branch coverage of the product sources after a test run, as a guide
# for reviewers; no threshold. The build must be compiled with --coverage (the
# coverage preset). Branches the compiler adds for exceptions, and those it
# proves unreachable, are left out: no source line can take them. gcov gives
# some calls a negative count of returns, from the runs a stop ends inside a
# function, which gcovr cannot read: it leaves those lines out and says so.
find_program(ZUBRIK_GCOVR gcovr REQUIRED)
# Filters are matched against paths relative to the source folder. CMake's own
# probe of the compiler is compiled with --coverage too, but never run.
set(ZUBRIK_COVERAGE_OPTIONS
  --root "${CMAKE_SOURCE_DIR}" --object-directory "${CMAKE_BINARY_DIR}"
  --filter "(cli|convert|platform|pzkview)/" --exclude-directories ".*/CMakeFiles/[0-9.]+$"
  --exclude-throw-branches --exclude-unreachable-branches --gcov-ignore-parse-errors)
add_custom_target(coverage_report
  COMMAND ${ZUBRIK_GCOVR} ${ZUBRIK_COVERAGE_OPTIONS} "${CMAKE_BINARY_DIR}"
  COMMAND ${ZUBRIK_GCOVR} ${ZUBRIK_COVERAGE_OPTIONS} --branches --print-summary "${CMAKE_BINARY_DIR}"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  COMMENT "Coverage of the product sources by the last test run"
  VERBATIM)
