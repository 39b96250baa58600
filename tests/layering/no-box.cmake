# Compiles each box header with a logic target's definitions and fails
# unless every one of them refuses: cmake -DCOMPILER=... -DROOT=...
# -DDEFS=a|b -DHEADERS=x.h|y.h -P no-box.cmake
string(REPLACE "|" ";" defs "${DEFS}")
string(REPLACE "|" ";" headers "${HEADERS}")
set(flags "")
foreach(d ${defs})
  list(APPEND flags -D${d})
endforeach()
foreach(h ${headers})
  execute_process(COMMAND ${COMPILER} -fsyntax-only -Wfatal-errors -std=c++20 -I${ROOT} ${flags} -x c++ ${h}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(rc EQUAL 0 OR NOT out MATCHES "in a logic target")
    message(FATAL_ERROR "${h} compiles in this logic target:\n${out}")
  endif()
endforeach()
list(LENGTH headers n)
message("all ${n} box headers refused")
