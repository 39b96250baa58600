# Helpers shared by every folder of the tree.

set(MIRL_WARNINGS -Wall -Wextra)

# Where the build puts the suite's shared libraries and the connector
# plug-ins. Programs and tests find the libraries through their run path.
set(MIRL_LIBRARY_DIR ${PROJECT_BINARY_DIR}/lib)
set(MIRL_CONNECTOR_DIR ${PROJECT_BINARY_DIR}/connectors)

# Adds every direct sub-folder of <parent> that has a CMakeLists.txt.
function(mirl_add_folders parent)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${parent})
  if(NOT IS_DIRECTORY ${base})
    return()
  endif()
  if(EXISTS ${base}/CMakeLists.txt)
    add_subdirectory(${parent})
    return()
  endif()
  file(GLOB children RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${base}/${child} AND EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${parent}/${child})
    endif()
  endforeach()
endfunction()

# mirl_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A shared library (lib/lib<target>.so) whose headers are found as
# "folder/Header.h" from the repository root. Shared, so that a program and
# the connector plug-ins it loads use one copy of every library and of its
# state: the settings layer, the database connections, the prompt service,
# the session's services.
function(mirl_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # Every symbol it uses must come from the libraries it names, so a missing
  # dependency fails here and not in whatever loads it. (Sanitized builds
  # leave the sanitizer's own symbols to the program.)
  if(NOT MIRL_SANITIZED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  # Every symbol stays visible (no export macros), and objects compile
  # exactly as they would for a static library.
  # Installed, the libraries find each other in their own folder.
  set_target_properties(${target} PROPERTIES
    DEFINE_SYMBOL ""
    LIBRARY_OUTPUT_DIRECTORY ${MIRL_LIBRARY_DIR}
    INSTALL_RPATH "$ORIGIN")
endfunction()

# mirl_connector(<target> SOURCES ... [LIBS ...])
# A connector plug-in (connectors/<target>.so): a Qt plug-in whose class
# implements connectors::ConnectorPlugin and whose Q_PLUGIN_METADATA file
# names the classes it creates. The programs load it by class name
# (platform/connectors/ConnectorHost.h); nothing links it. Every symbol it
# uses must be found in the libraries it names.
function(mirl_connector target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${target} PRIVATE mirl_connectors ${ARG_LIBS})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    DEFINE_SYMBOL ""
    LIBRARY_OUTPUT_DIRECTORY ${MIRL_CONNECTOR_DIR}
    INSTALL_RPATH "$ORIGIN/../lib")
  set_property(GLOBAL APPEND PROPERTY MIRL_CONNECTORS ${target})
endfunction()

# mirl_test(<name> SOURCES ... LIBS ...)
# One GoogleTest program per tested folder; each test case is its own CTest
# test, so one failing case names itself and cases run in parallel.
function(mirl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${name} PRIVATE mirl_testsupport ${ARG_LIBS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# mirl_test_fixture(<name> SOURCES ... LIBS ...)
# Fixture sources that several test programs share, compiled once: an object
# library, so every object is linked into each program naming it in its LIBS.
function(mirl_test_fixture name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${name} PUBLIC mirl_testsupport ${ARG_LIBS})
endfunction()
