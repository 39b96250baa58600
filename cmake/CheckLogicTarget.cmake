cmake_minimum_required(VERSION 3.25)
# Run after a logic library is linked (mirl_logic_library): fails, and
# removes the library, when what the build made of it reaches the widgets or
# the boxes, whatever road its CMake code took:
#  - DEFINITIONS, its compile definitions as CMake itself evaluated them,
#    hold what Qt Widgets or the box half hands to every target linking it;
#  - the libraries the built FILE loads, at any depth, include one of them.
#
#   cmake -DTARGET=<name> -DFILE=<library> -DDEFINITIONS=<a|b|...> -P CheckLogicTarget.cmake

# What linking Qt Widgets (or the widgets half of the prompt service, which
# links it) and the box half define in the targets that link them.
set(refused_definitions QT_WIDGETS_LIB MIRL_SHOWS_BOXES)
# Their libraries, by the name the linker records (the file's soname).
set(refused_libraries "libQt6Widgets\\.so" "libmirl_ui_widgets\\.so" "libmirl_ui_boxes\\.so")

set(faults "")
string(REPLACE "|" ";" definitions "${DEFINITIONS}")
foreach(d IN LISTS definitions)
  string(REGEX REPLACE "=.*" "" name "${d}")
  if(name IN_LIST refused_definitions)
    list(APPEND faults "compiles with ${name}")
  endif()
endforeach()

# Every library the file loads, as the dynamic loader finds them.
execute_process(COMMAND ldd ${FILE} OUTPUT_VARIABLE listing ERROR_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET}: ldd cannot read ${FILE}:\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([^ \t]+) => (/[^ \t]*)?")
    list(APPEND names "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
    set(path_of_${key} "${CMAKE_MATCH_2}")
  endif()
endforeach()

# The libraries through which FILE needs `wanted`, nearest first ("" when
# it needs it itself): a walk of each one's dynamic section, only made for a
# library refused.
function(road_to wanted out)
  set(file_of__root_ "${FILE}")
  set(queue _root_)
  set(seen "")
  while(queue)
    list(POP_FRONT queue k)
    execute_process(COMMAND readelf -d ${file_of_${k}} OUTPUT_VARIABLE dynamic ERROR_QUIET)
    string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
    foreach(n IN LISTS needed)
      string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" n "${n}")
      string(MAKE_C_IDENTIFIER "${n}" nk)
      if(nk IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${nk})
      set(parent_${nk} ${k})
      set(name_${nk} "${n}")
      if(n STREQUAL wanted)
        set(road "")
        while(NOT k STREQUAL "_root_")
          list(PREPEND road "${name_${k}}")
          set(k ${parent_${k}})
        endwhile()
        list(JOIN road ", " road)
        set(${out} "${road}" PARENT_SCOPE)
        return()
      endif()
      if(path_of_${nk})
        set(file_of_${nk} "${path_of_${nk}}")
        list(APPEND queue ${nk})
      endif()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

foreach(n IN LISTS names)
  foreach(r IN LISTS refused_libraries)
    if(n MATCHES "^${r}")
      road_to("${n}" road)
      if(road)
        list(APPEND faults "loads ${n} (through ${road})")
      else()
        list(APPEND faults "loads ${n}")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  file(REMOVE "${FILE}")
  list(JOIN faults "; " faults)
  message(FATAL_ERROR "${TARGET} is a logic target but ${faults}: "
                      "move what needs the widgets or the boxes into a windows target (mirl_windows_library)")
endif()
