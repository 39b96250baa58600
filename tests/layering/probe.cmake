# Configures the probe logic target (tests/fixtures/layering-probe) in a fresh folder and prints
# what the configure said: cmake -DLINK=... [-DBETWEEN=...] [-DDIRECT=...]
# [-DLINKNAME=... -DLINKTO=...] -DROOT=... -DWORK=... -DGENERATOR=... -P probe.cmake
# "{" and "}" in LINK stand for "$<" and ">"; "%LINK%" for a symbolic link
# named LINKNAME to the file LINKTO, made here.
string(REPLACE "{" "$<" LINK "${LINK}")
string(REPLACE "}" ">" LINK "${LINK}")
file(REMOVE_RECURSE ${WORK})
if(LINKNAME)
  set(links ${WORK}-links)
  file(REMOVE_RECURSE ${links})
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK ${LINKTO} ${links}/${LINKNAME} SYMBOLIC)
  string(REPLACE "%LINK%" "${links}/${LINKNAME}" LINK "${LINK}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/fixtures/layering-probe -B ${WORK} -G ${GENERATOR}
          -DMIRL_ROOT=${ROOT} "-DPROBE_LINK=${LINK}" "-DPROBE_BETWEEN=${BETWEEN}" "-DPROBE_DIRECT=${DIRECT}"
  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${WORK})
message("${out}")
if(LINKNAME)
  file(REMOVE_RECURSE ${links})
endif()
