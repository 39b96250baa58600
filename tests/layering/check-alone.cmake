# scripts/check-alone on a build made for it: a batch of two files, compiled
# with a precompiled header that brings in what one of them uses without
# including it. That one is named, the other not.
#   cmake -DROOT=<source> -DBUILD=<scratch folder> -DCXX=<compiler> -P check-alone.cmake
set(files ${ROOT}/tests/layering/alone)
file(MAKE_DIRECTORY ${BUILD}/Unity)
file(WRITE ${BUILD}/Unity/unity_0_cxx.cxx "#include \"${files}/includes.cpp\"\n#include \"${files}/uses.cpp\"\n")
file(WRITE ${BUILD}/compile_commands.json "[{\"directory\": \"${BUILD}\", \"command\": \"${CXX} -std=c++20 \
-Winvalid-pch -include ${files}/pch.h -o Unity/unity_0_cxx.cxx.o -c ${BUILD}/Unity/unity_0_cxx.cxx\", \
\"file\": \"${BUILD}/Unity/unity_0_cxx.cxx\"}]")
execute_process(COMMAND ${ROOT}/scripts/check-alone --build ${BUILD} --jobs 2 --all
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT out MATCHES "tests/layering/alone/uses.cpp does not compile alone"
   OR out MATCHES "includes.cpp does not" OR NOT out MATCHES "1 of 2 files compile alone")
  message(FATAL_ERROR "exit ${rc}, expected 1; printed:\n${out}${err}")
endif()
message(STATUS "the file that does not include what it uses is named")
