cmake_minimum_required(VERSION 3.25)

# cmake -DEXECUTABLE=<known_verdicts> -DSUITES=<GTestSuites.cmake>
#       -DSKIPPED_EXIT=<code> -DUNRUN=<scripts/unrun-suites> -DWORK=<folder>
#       -P CheckVerdicts.cmake
# Lists the program's suites through GTestSuites.cmake as a test program's
# include does, runs them in a ctest of their own without CI and with it,
# and compares each suite's verdict with the one its name says; then what
# scripts/unrun-suites names from each run.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/CTestTestfile.cmake"
  "set(EXECUTABLE [=[${EXECUTABLE}]=])\n"
  "set(CTEST_FILE [=[${WORK}/suites.cmake]=])\n"
  "set(WORKING_DIRECTORY [=[${WORK}]=])\n"
  "set(ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n"
  "set(SKIPPED_EXIT ${SKIPPED_EXIT})\n"
  "include([=[${SUITES}]=])\n")
get_filename_component(bin "${CMAKE_COMMAND}" DIRECTORY)
set(ctest "${bin}/ctest")

set(wrong "")

# Suite, then its verdict as ctest's JUnit file says it (run: passed,
# fail: failed, notrun: skipped): without CI, then with it.
set(expected
  "Passes run run"
  "FailsOne fail fail"
  "FailsAll fail fail"
  "FailsOneOfTwo fail fail"
  "FailsBesideASkip fail fail"
  "SkipsAll notrun notrun"
  "SkipsOneOfTwo run notrun"
  "Db/ByKind/First run run"
  "Db/ByKind/Second fail fail")

foreach(ci IN ITEMS plain ci)
  if(ci STREQUAL "ci")
    set(env CI=1)
    set(column 2)
  else()
    set(env --unset=CI)
    set(column 1)
  endif()
  set(junit "${WORK}/${ci}.xml")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env} MIRL_TEST_DEADLINE= MIRL_TEST_TIMEOUT=
                          "${ctest}" --test-dir "${WORK}" -j 4 --output-junit "${junit}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(result EQUAL 0)
    string(APPEND wrong "${ci}: ctest passed a run with failing suites\n")
  endif()
  if(NOT EXISTS "${junit}")
    message(FATAL_ERROR "${ci}: ctest ran nothing:\n${out}${err}")
  endif()
  file(READ "${junit}" xml)
  string(REGEX MATCHALL "<testcase name=\"[^\"]*\"[^>]* status=\"[^\"]*\"" cases "${xml}")
  list(LENGTH cases count)
  list(LENGTH expected want)
  if(NOT count EQUAL want)
    string(APPEND wrong "${ci}: ${count} suites ran, not ${want}:\n${out}${err}\n")
  endif()
  foreach(line IN LISTS expected)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 suite)
    list(GET fields ${column} verdict)
    set(seen "missing")
    foreach(c IN LISTS cases)
      if(c MATCHES "^<testcase name=\"([^\"]*)\".* status=\"([^\"]*)\"$" AND CMAKE_MATCH_1 STREQUAL suite)
        set(seen "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    if(NOT seen STREQUAL verdict)
      string(APPEND wrong "${ci}: ${suite} came out ${seen}, not ${verdict}\n")
    endif()
  endforeach()
  # Skipped by the program's exit code, never by what it printed.
  string(REGEX MATCHALL "<skipped message=\"[^\"]*\"" skips "${xml}")
  foreach(s IN LISTS skips)
    if(NOT s STREQUAL "<skipped message=\"SKIP_RETURN_CODE=${SKIPPED_EXIT}\"")
      string(APPEND wrong "${ci}: ${s}\n")
    endif()
  endforeach()

  # What CI is told: the skipped suites, with the words of their cases.
  execute_process(COMMAND "${UNRUN}" "${junit}" OUTPUT_VARIABLE named RESULT_VARIABLE result)
  if(NOT result EQUAL 1)
    string(APPEND wrong "${ci}: unrun-suites ended with ${result}, not 1\n")
  endif()
  set(misnamed "")
  foreach(line IN LISTS expected)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 suite)
    list(GET fields ${column} verdict)
    string(FIND "${named}" "Not run: ${suite} (" at)
    if((verdict STREQUAL "notrun" AND at EQUAL -1) OR (NOT verdict STREQUAL "notrun" AND NOT at EQUAL -1))
      list(APPEND misnamed "${suite}")
    endif()
  endforeach()
  if(misnamed OR NOT named MATCHES "SkipsAll.First: known to skip")
    string(APPEND wrong "${ci}: unrun-suites misnamed ${misnamed} or left out the cases' words:\n${named}\n")
  endif()
endforeach()

# A filter that matches no case runs no suite: that fails.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen
                        "${EXECUTABLE}" --gtest_filter=NoSuchSuite.*
                WORKING_DIRECTORY "${WORK}" OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 1)
  string(APPEND wrong "a filter matching nothing ended with ${result}, not 1\n")
endif()

if(wrong)
  message(FATAL_ERROR "${wrong}")
endif()
