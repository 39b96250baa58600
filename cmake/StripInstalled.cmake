# Run by `cmake --install` after the programs and libraries are in place: an
# installation carries no debug information (the viewer's libraries go onto
# every disc, some twenty times their stripped size otherwise). When the
# environment names MIRL_DEBUG_DIR, each file's debug information is first
# kept there under its build id (<dir>/.build-id/ab/cdef....debug), where a
# debugger told `set debug-file-directory <dir>` finds it.
#
# mirl_strip_installed(<readelf> <objcopy> <strip> <file relative to the prefix>...)

function(mirl_strip_installed readelf objcopy strip)
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(debug_dir "$ENV{MIRL_DEBUG_DIR}")
  set(files)
  foreach(rel IN LISTS ARGN)
    set(file "${root}/${rel}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "Not installed: ${file}")
    endif()
    list(APPEND files "${file}")
    if(NOT debug_dir)
      continue()
    endif()
    execute_process(COMMAND "${readelf}" -S -n -W "${file}"
                    OUTPUT_VARIABLE headers RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${readelf} cannot read ${file}: ${err}")
    endif()
    # A file installed earlier and left as it was is stripped already: its
    # kept debug information stays as it is.
    if(NOT headers MATCHES "\\.debug_info")
      continue()
    endif()
    if(NOT headers MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
      message(FATAL_ERROR "${file} has no build id to keep its debug information under")
    endif()
    set(kept "${debug_dir}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
    get_filename_component(kept_dir "${kept}" DIRECTORY)
    file(MAKE_DIRECTORY "${kept_dir}")
    execute_process(COMMAND "${objcopy}" --only-keep-debug "${file}" "${kept}"
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${objcopy} cannot keep the debug information of ${file}: ${err}")
    endif()
    message(STATUS "Debug information: ${kept} (${rel})")
  endforeach()
  # One run for all: stripping a stripped file changes nothing.
  if(files)
    execute_process(COMMAND "${strip}" --strip-unneeded ${files} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${strip} cannot strip the installed files: ${err}")
    endif()
  endif()
endfunction()
