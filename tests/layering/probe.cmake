# The probe project of the layering check (tests/fixtures/layering-probe):
#   cmake -DROOT=... -DWORK=... -DGENERATOR=... -P probe.cmake
#     configures it afresh in WORK and says "probe configured";
#   cmake -DWORK=... -DTARGET=mirl_probe_<road> -P probe.cmake
#     builds that road's target and prints what the build said, then
#     "probe built" when it was taken.
if(TARGET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target ${TARGET}
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  # As one line: CMake wraps a long message wherever a name ends.
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  message("${out}")
  if(rc EQUAL 0)
    message("probe built")
  endif()
  return()
endif()
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/fixtures/layering-probe -B ${WORK} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=Debug -DMIRL_ROOT=${ROOT}
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
message("${out}")
if(rc EQUAL 0)
  message("probe configured")
endif()
