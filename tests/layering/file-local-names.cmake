# The check of file-local names (cmake/check-file-local-names) on files made
# for it: a clash in a constant, a function (static in one file, in an
# anonymous namespace in the other, overloads) and a macro is named, each
# once; members, locals and a test macro's block are not, nor names that
# two files of different targets share.
#   cmake -DROOT=<source> -P file-local-names.cmake
set(names ${ROOT}/tests/layering/names)
execute_process(COMMAND ${ROOT}/cmake/check-file-local-names ${names}/targets.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected
"clash: LOCAL_LIMIT in tests/layering/names/a.cpp:2, tests/layering/names/b.cpp:2
clash: helper in tests/layering/names/a.cpp:14, tests/layering/names/b.cpp:6
clash: kShared in tests/layering/names/a.cpp:8, tests/layering/names/b.cpp:11
")
if(NOT rc EQUAL 1 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "exit ${rc}, expected 1; printed:\n${out}${err}\nexpected:\n${expected}")
endif()
message(STATUS "clashes named")
