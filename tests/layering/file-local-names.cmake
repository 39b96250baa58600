# The check of file-local names (cmake/check-file-local-names) on files made
# for it: a clash in a constant, a function (static in one file, in an
# anonymous namespace in the other, overloads, after a macro's use with no
# ";", in a named namespace inside an anonymous one), a logging category, a
# global static, an unscoped enum's enumerator and a macro is named, each
# once; members, locals, a class's or a scoped enum's enumerators and a test
# macro's block are not, nor names that two files of different targets
# share.
#   cmake -DROOT=<source> -P file-local-names.cmake
set(names ${ROOT}/tests/layering/names)
execute_process(COMMAND ${ROOT}/cmake/check-file-local-names ${names}/targets.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected
"clash: Framed in tests/layering/names/a.cpp:24, tests/layering/names/b.cpp:21
clash: LOCAL_LIMIT in tests/layering/names/a.cpp:2, tests/layering/names/b.cpp:2
clash: count in tests/layering/names/a.cpp:27, tests/layering/names/b.cpp:23
clash: describe in tests/layering/names/a.cpp:10, tests/layering/names/b.cpp:7
clash: helper in tests/layering/names/a.cpp:20, tests/layering/names/b.cpp:15
clash: kShared in tests/layering/names/a.cpp:14, tests/layering/names/b.cpp:20
clash: lcDemo in tests/layering/names/a.cpp:8, tests/layering/names/b.cpp:13
clash: registry in tests/layering/names/a.cpp:43, tests/layering/names/b.cpp:33
")
if(NOT rc EQUAL 1 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "exit ${rc}, expected 1; printed:\n${out}${err}\nexpected:\n${expected}")
endif()
message(STATUS "clashes named")
