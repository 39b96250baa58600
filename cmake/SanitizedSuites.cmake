# Run by ctest after GTestSuites.cmake in the sanitized build (MIRL_SANITIZE):
# every suite of CTEST_FILE fails when a process it ran wrote a sanitizer's
# report, also a helper, whose report reaches the suite's output through
# the program's log rather than through the suite's exit code; every suite
# has three times its time, as the sanitizers slow everything; and each is
# labelled with its program's name (ctest -L test_batch runs that program's).
get_filename_component(mirl_sanitized_program "${EXECUTABLE}" NAME)
file(STRINGS "${CTEST_FILE}" mirl_sanitized_lines REGEX "^set_tests_properties\\(")
foreach(line IN LISTS mirl_sanitized_lines)
  if(NOT line MATCHES "^set_tests_properties\\(\\[=\\[(.+)\\]=\\] PROPERTIES")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(timeout 900)
  if(line MATCHES " TIMEOUT ([0-9]+)")
    math(EXPR timeout "3 * ${CMAKE_MATCH_1}")
  endif()
  # The program's own waits end before ctest's (MIRL_TEST_TIMEOUT): it is told the longer time too.
  set(environment "")
  if(line MATCHES " ENVIRONMENT \\[=\\[([^]]*)\\]=\\]")
    string(REGEX REPLACE "MIRL_TEST_TIMEOUT=[0-9]+" "MIRL_TEST_TIMEOUT=${timeout}" environment "${CMAKE_MATCH_1}")
    set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${environment}")
  endif()
  set_tests_properties("${name}" PROPERTIES TIMEOUT ${timeout} LABELS "${mirl_sanitized_program}"
    FAIL_REGULAR_EXPRESSION "ERROR: (Address|Leak)Sanitizer|: runtime error: |Sanitizer: CHECK failed")
endforeach()
