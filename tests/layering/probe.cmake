# Configures the probe logic target (tests/fixtures/layering-probe) in a fresh folder and prints
# what the configure said: cmake -DLINK=... [-DBETWEEN=...] [-DDIRECT=...] -DROOT=...
# -DWORK=... -DGENERATOR=... -P probe.cmake
# "{" and "}" in LINK stand for "$<" and ">".
string(REPLACE "{" "$<" LINK "${LINK}")
string(REPLACE "}" ">" LINK "${LINK}")
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/fixtures/layering-probe -B ${WORK} -G ${GENERATOR}
          -DMIRL_ROOT=${ROOT} "-DPROBE_LINK=${LINK}" "-DPROBE_BETWEEN=${BETWEEN}" "-DPROBE_DIRECT=${DIRECT}"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${WORK})
message("${out}")
