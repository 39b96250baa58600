# Run by ctest (a test program's include file, see mirl_test): one CTest
# test per GoogleTest suite and parameter of the program, written to
# CTEST_FILE from the program's --gtest_list_tests whenever the program (or
# this file) is newer. A process start costs about half a second of CPU
# before the first case runs, so the cases of a suite and parameter share
# one; ctest still runs the suites in parallel, and a failing one's output
# names its failing cases ("[  FAILED  ] Suite.Case/Param"). The verdict is the program's exit
# code: a suite with a failing case fails, whatever its other cases did; one
# whose cases were skipped exits with SKIPPED_EXIT (tests/support/TestMain.cpp)
# and is reported skipped. The program learns its timeout (MIRL_TEST_TIMEOUT)
# so that its waits end before ctest ends it (tests/support/SuiteTime.h).
#   EXECUTABLE, CTEST_FILE, WORKING_DIRECTORY, ENVIRONMENT (one NAME=value),
#   SKIPPED_EXIT

function(mirl_gtest_suites_write)
  execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 300)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(keys "")
  set(suite "")
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite.  # TypeParam = ..." opens a suite; "  Case"
    # or "  Case/Param  # GetParam() = ..." is one of its cases.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
      set(case "${CMAKE_MATCH_1}")
      if(suite MATCHES "(^|/)DISABLED_" OR case MATCHES "^DISABLED_")
        continue()
      endif()
      if(case MATCHES "/([^/]+)$")
        set(key "${suite}/${CMAKE_MATCH_1}")
        set(filter "${suite}.*/${CMAKE_MATCH_1}")
      else()
        set(key "${suite}")
        set(filter "${suite}.*")
      endif()
      if(NOT DEFINED count_${key})
        list(APPEND keys "${key}")
        set(count_${key} 0)
        set(filter_${key} "${filter}")
      endif()
      math(EXPR count_${key} "${count_${key}} + 1")
    endif()
  endforeach()
  set(out "")
  foreach(key IN LISTS keys)
    # As generous per case as a test of one case was, but not a hang's worth
    # for each of many cases.
    math(EXPR timeout "300 + 30 * (${count_${key}} - 1)")
    string(APPEND out
      "add_test([=[${key}]=] [=[${EXECUTABLE}]=] [=[--gtest_filter=${filter_${key}}]=])\n"
      "set_tests_properties([=[${key}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=]"
      " ENVIRONMENT [=[${ENVIRONMENT};MIRL_TEST_TIMEOUT=${timeout}]=] TIMEOUT ${timeout}"
      " SKIP_RETURN_CODE ${SKIPPED_EXIT})\n")
  endforeach()
  file(WRITE "${CTEST_FILE}" "${out}")
endfunction()

if(NOT EXISTS "${CTEST_FILE}" OR "${EXECUTABLE}" IS_NEWER_THAN "${CTEST_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${CTEST_FILE}")
  mirl_gtest_suites_write()
endif()
include("${CTEST_FILE}")
