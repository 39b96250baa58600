# The installation (cmake --install): one self-contained folder, the program
# folder the suite expects, which the set-up then fills with db/ and Images/:
#
#   Mirl2004, MirlAdmin, SourcePick, SchemaBuild, DiscStart   the programs
#   lib/          the suite's libraries (and the scanner list's helper)
#   connectors/   the plug-ins
#   Help/         the help pages
#   Viewer/       the viewer edition as the viewer-media export copies it to
#                 a disc: Mirl2004Viewer with its own libraries in Viewer/lib,
#                 found relative to the program, so it starts from the disc
#                 on any machine with the suite's runtime packages.
#
# Component "viewer" is the Viewer folder alone (scripts/demo and the tests
# install it into a demo or test installation); "suite" is the rest. Both
# are installed stripped (StripInstalled.cmake keeps the debug information
# apart when MIRL_DEBUG_DIR is set). db/ is made by the first program
# started, for the account that starts it.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/Mirl2004 CACHE PATH "The installation folder" FORCE)
endif()

# mirl_runtime_libraries(<out> <target>...)
# The suite's shared libraries the targets need at run time, directly or
# through each other (static libraries passed through).
function(mirl_runtime_libraries out)
  set(seen)
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue t)
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(public ${t} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS direct public)
      if(TARGET ${lib} AND NOT lib IN_LIST seen)
        get_target_property(imported ${lib} IMPORTED)
        if(NOT imported)
          list(APPEND seen ${lib})
          list(APPEND queue ${lib})
        endif()
      endif()
    endforeach()
  endwhile()
  set(shared)
  foreach(lib IN LISTS seen)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      list(APPEND shared ${lib})
    endif()
  endforeach()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

# mirl_install_stripped(<component> <file relative to the prefix>...)
# Strips the files once the component's files are in place.
function(mirl_install_stripped component)
  string(REPLACE ";" "\" \"" files "${ARGN}")
  install(CODE "include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/StripInstalled.cmake\")
mirl_strip_installed(\"${CMAKE_READELF}\" \"${CMAKE_OBJCOPY}\" \"${CMAKE_STRIP}\" \"${files}\")"
          COMPONENT ${component})
endfunction()

# mirl_installed_files(<out> <folder> <target>...)
# The targets' files as installed into <folder> ("." for the prefix).
function(mirl_installed_files out folder)
  set(files)
  foreach(t IN LISTS ARGN)
    if(folder STREQUAL ".")
      list(APPEND files "$<TARGET_FILE_NAME:${t}>")
    else()
      list(APPEND files "${folder}/$<TARGET_FILE_NAME:${t}>")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

set(mirl_installed_programs)
foreach(p Mirl2004 MirlAdmin SourcePick SchemaBuild DiscStart MirlDocServer)
  if(TARGET ${p})
    list(APPEND mirl_installed_programs ${p})
  endif()
endforeach()
get_property(mirl_installed_connectors GLOBAL PROPERTY MIRL_CONNECTORS)
mirl_runtime_libraries(mirl_suite_libraries ${mirl_installed_programs} ${mirl_installed_connectors})

install(TARGETS ${mirl_installed_programs} RUNTIME DESTINATION . COMPONENT suite)
install(TARGETS ${mirl_suite_libraries} LIBRARY DESTINATION lib COMPONENT suite)
# The helpers and their guard, which the libraries find beside themselves.
install(TARGETS MirlHelperGuard MirlScanSources MirlScanDevice MirlMailRead RUNTIME DESTINATION lib COMPONENT suite)
if(mirl_installed_connectors)
  install(TARGETS ${mirl_installed_connectors} LIBRARY DESTINATION connectors COMPONENT suite)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Help/ DESTINATION Help COMPONENT suite)
mirl_installed_files(suite_programs . ${mirl_installed_programs})
mirl_installed_files(suite_libraries lib ${mirl_suite_libraries})
mirl_installed_files(suite_connectors connectors ${mirl_installed_connectors})
mirl_install_stripped(suite ${suite_programs} ${suite_libraries} ${suite_connectors} lib/MirlHelperGuard
                      lib/MirlScanSources lib/MirlScanDevice lib/MirlMailRead)

if(TARGET Mirl2004Viewer)
  mirl_runtime_libraries(mirl_viewer_libraries Mirl2004Viewer)
  install(TARGETS Mirl2004Viewer RUNTIME DESTINATION Viewer COMPONENT viewer)
  install(TARGETS ${mirl_viewer_libraries} LIBRARY DESTINATION Viewer/lib COMPONENT viewer)
  install(TARGETS MirlHelperGuard MirlScanSources MirlScanDevice RUNTIME DESTINATION Viewer/lib COMPONENT viewer)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/Viewer/Readme.txt DESTINATION Viewer COMPONENT viewer)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/resources/Viewer/autorun.sh DESTINATION Viewer COMPONENT viewer)
  mirl_installed_files(viewer_program Viewer Mirl2004Viewer)
  mirl_installed_files(viewer_libraries Viewer/lib ${mirl_viewer_libraries})
  set(viewer_helpers Viewer/lib/MirlHelperGuard Viewer/lib/MirlScanSources Viewer/lib/MirlScanDevice)
  if(mirl_mail IN_LIST mirl_viewer_libraries)
    install(TARGETS MirlMailRead RUNTIME DESTINATION Viewer/lib COMPONENT viewer)
    list(APPEND viewer_helpers Viewer/lib/MirlMailRead)
  endif()
  mirl_install_stripped(viewer ${viewer_program} ${viewer_libraries} ${viewer_helpers})
endif()
