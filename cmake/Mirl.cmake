# Helpers shared by every folder of the tree.

set(MIRL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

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
  # dependency (a box called from logic among them) fails here and not in
  # whatever loads it. Sanitized builds leave the sanitizers' own symbols to
  # the program, so there the same check runs on the linked library.
  if(MIRL_SANITIZED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${MIRL_CMAKE_DIR}/check-undefined $<TARGET_FILE:${target}> VERBATIM)
  else()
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

# ---- Logic and windows ------------------------------------------------------
# Logic (queries, rules, file work, procedures that end in a core::Outcome)
# lives apart from the windows that settle its outcomes, and the build keeps
# boxes out of it:
#  - the headers that show a box, ask or set the pointer (every header of
#    mirl_ui_boxes) stop with #error unless the target has MIRL_SHOWS_BOXES,
#    which only linking mirl_ui_boxes gives;
#  - the functions behind them are in mirl_ui_boxes, which a logic target
#    does not link, so a call fails at link time (--no-undefined, or
#    check-undefined in sanitized builds);
#  - mirl_check_logic_targets() fails the configure step when a logic target
#    links mirl_ui_boxes, mirl_ui_widgets or Qt Widgets, directly or through
#    any other library, and the Layering.NoBoxIn.<target> tests compile each
#    box header with each logic target's definitions and expect the #error.

# mirl_logic_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of logic, as mirl_library, that cannot show a box.
function(mirl_logic_library target)
  mirl_library(${target} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MIRL_LOGIC_TARGETS ${target})
endfunction()

# mirl_windows_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of windows, as mirl_library, with the widgets and the half of
# the prompt service that shows boxes.
function(mirl_windows_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  mirl_library(${target} SOURCES ${ARG_SOURCES}
    PUBLIC_LIBS ${ARG_PUBLIC_LIBS} mirl_ui_widgets Qt6::Widgets
    PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
endfunction()

# mirl_feature(<f> [WINDOWS <stem>...] [EXCLUDE <stem>...]
#              [LOGIC_LIBS ...] [LOGIC_PRIVATE_LIBS ...]
#              [WINDOWS_LIBS ...] [WINDOWS_PRIVATE_LIBS ...])
# A feature folder as its two libraries. Every .h/.cpp of the folder is
# built (a new file needs no edit here) but the stems after EXCLUDE:
#   mirl_<f>          the logic: every file but the windows' (returns
#                     outcomes; links core and platform, LOGIC_LIBS public)
#   mirl_<f>_windows  the frm* files, RegisterWindows and the stems after
#                     WINDOWS (windows without the frm prefix, their helpers
#                     on widgets); links mirl_<f> and WINDOWS_LIBS publicly
function(mirl_feature f)
  cmake_parse_arguments(ARG "" ""
    "WINDOWS;EXCLUDE;LOGIC_LIBS;LOGIC_PRIVATE_LIBS;WINDOWS_LIBS;WINDOWS_PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(logic "")
  set(windows "")
  foreach(s ${sources})
    get_filename_component(stem ${s} NAME_WE)
    if(stem IN_LIST ARG_EXCLUDE)
      continue()
    elseif(stem MATCHES "^frm" OR stem STREQUAL "RegisterWindows" OR stem IN_LIST ARG_WINDOWS)
      list(APPEND windows ${s})
    else()
      list(APPEND logic ${s})
    endif()
  endforeach()
  mirl_logic_library(mirl_${f} SOURCES ${logic}
    PUBLIC_LIBS ${ARG_LOGIC_LIBS} PRIVATE_LIBS ${ARG_LOGIC_PRIVATE_LIBS})
  mirl_windows_library(mirl_${f}_windows SOURCES ${windows}
    PUBLIC_LIBS mirl_${f} ${ARG_WINDOWS_LIBS} PRIVATE_LIBS ${ARG_WINDOWS_PRIVATE_LIBS})
endfunction()

# The value of one generator expression with no other inside it ("NAME:args"
# between its "$<" and ">"), as the alternatives it may take: one where the
# configure knows it ($<0:...>, $<1:...>, $<IF:...>, $<BOOL:...>, $<NOT:...>,
# $<AND:...>, $<OR:...>, $<STREQUAL:...>, $<UPPER_CASE:...>, $<LOWER_CASE:...>,
# $<JOIN:...>, the interface wrappers), else "0", "1" and its arguments
# ($<CONFIG:...>, a target's property, ...), so a condition counts both ways.
# "@MIRL_EMPTY@" stands for the empty text, "@MIRL_COMMA@", "@MIRL_GT@" and
# "@MIRL_SEMI@" for what must not split or end an outer expression.
function(mirl_genex_one inner out)
  if(inner MATCHES "^([^:]*):(.*)$")
    set(name "${CMAKE_MATCH_1}")
    set(args "${CMAKE_MATCH_2}")
  else()
    set(name "${inner}")
    set(args "")
  endif()
  string(REPLACE "," ";" params "${args}")
  list(LENGTH params count)
  set(p0 "")
  set(p1 "")
  if(count GREATER 0)
    list(GET params 0 p0)
  endif()
  if(count GREATER 1)
    list(GET params 1 p1)
  endif()
  set(values "")
  if(name STREQUAL "0")
    set(values "@MIRL_EMPTY@")
  elseif(name STREQUAL "1")
    set(values "${args}")
  elseif(name STREQUAL "IF" AND count GREATER 2)
    list(SUBLIST params 2 -1 rest)
    list(JOIN rest "," p2)
    if(p0 STREQUAL "1")
      set(values "${p1}")
    elseif(p0 STREQUAL "0")
      set(values "${p2}")
    else()
      set(values "${p1}" "${p2}")
    endif()
  elseif(name STREQUAL "BOOL")
    string(TOUPPER "${args}" up)
    if(up MATCHES "^(|0|OFF|NO|FALSE|N|IGNORE|NOTFOUND|.*-NOTFOUND)$")
      set(values 0)
    else()
      set(values 1)
    endif()
  elseif(name STREQUAL "NOT" AND args MATCHES "^[01]$")
    math(EXPR values "1 - ${args}")
  elseif((name STREQUAL "AND" OR name STREQUAL "OR") AND args MATCHES "^[01](,[01])*$")
    if(name STREQUAL "AND")
      set(values 1)
      if("0" IN_LIST params)
        set(values 0)
      endif()
    else()
      set(values 0)
      if("1" IN_LIST params)
        set(values 1)
      endif()
    endif()
  elseif(name STREQUAL "STREQUAL" AND count EQUAL 2)
    set(values 0)
    if(p0 STREQUAL p1)
      set(values 1)
    endif()
  elseif(name STREQUAL "UPPER_CASE")
    string(TOUPPER "${args}" values)
  elseif(name STREQUAL "LOWER_CASE")
    string(TOLOWER "${args}" values)
  elseif(name STREQUAL "JOIN" AND count GREATER 1)
    string(REPLACE "@MIRL_SEMI@" "${p1}" values "${p0}")
  elseif(name MATCHES "^(BUILD_INTERFACE|BUILD_LOCAL_INTERFACE|INSTALL_INTERFACE|LINK_ONLY|COMPILE_ONLY|DEVICE_LINK|HOST_LINK|GENEX_EVAL|TARGET_NAME)$")
    set(values "${args}")
  elseif(name STREQUAL "COMMA")
    set(values "@MIRL_COMMA@")
  elseif(name STREQUAL "ANGLE-R")
    set(values "@MIRL_GT@")
  elseif(name STREQUAL "SEMICOLON")
    set(values "@MIRL_SEMI@")
  else()
    string(REPLACE "," "@MIRL_COMMA@" whole "${args}")
    set(values 0 1 "${whole}")
  endif()
  set(fixed "")
  foreach(v IN LISTS values)
    if(v STREQUAL "")
      set(v "@MIRL_EMPTY@")
    endif()
    list(APPEND fixed "${v}")
  endforeach()
  set(${out} "${fixed}" PARENT_SCOPE)
endfunction()

# Every value a link item may take once its generator expressions are read
# (mirl_genex_one), innermost first; at most a few hundred alternatives.
function(mirl_genex_values item out)
  string(REPLACE ";" "@MIRL_SEMI@" item "${item}")
  set(todo "${item}")
  set(values "")
  set(steps 0)
  list(LENGTH todo left)
  while(left GREATER 0 AND steps LESS 500)
    math(EXPR steps "${steps} + 1")
    list(POP_FRONT todo text)
    if(NOT text MATCHES "\\$<([^$<>]*)>")
      list(APPEND values "${text}")
    else()
      set(whole "${CMAKE_MATCH_0}")
      mirl_genex_one("${CMAKE_MATCH_1}" alternatives)
      foreach(a IN LISTS alternatives)
        if(a STREQUAL "@MIRL_EMPTY@")
          set(a "")
        endif()
        string(REPLACE "${whole}" "${a}" next "${text}")
        if(NOT next STREQUAL "")
          list(APPEND todo "${next}")
        endif()
      endforeach()
    endif()
    list(LENGTH todo left)
  endwhile()
  set(decoded "")
  foreach(v IN LISTS values)
    string(REPLACE "@MIRL_COMMA@" "," v "${v}")
    string(REPLACE "@MIRL_GT@" ">" v "${v}")
    string(REPLACE "@MIRL_SEMI@" ";" v "${v}")
    list(APPEND decoded "${v}")
  endforeach()
  set(${out} "${decoded}" PARENT_SCOPE)
endfunction()

# The real file (links resolved) of an imported library target, "" when it
# has none here.
function(mirl_imported_file target out)
  set(file "")
  if(TARGET ${target})
    get_target_property(real ${target} ALIASED_TARGET)
    if(real)
      set(target ${real})
    endif()
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
      if(NOT configs)
        set(configs "")
      endif()
      foreach(c ${configs} NONE)
        set(prop IMPORTED_LOCATION_${c})
        if(c STREQUAL "NONE")
          set(prop IMPORTED_LOCATION)
        endif()
        get_target_property(loc ${target} ${prop})
        if(loc)
          set(file "${loc}")
          break()
        endif()
      endforeach()
    endif()
  endif()
  if(file)
    get_filename_component(file "${file}" REALPATH)
  endif()
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# The targets one link item names: the item itself, or every name inside a
# generator expression ($<BUILD_INTERFACE:x>, $<LINK_ONLY:x>,
# $<$<CONFIG:Debug>:x>, ...), whatever its condition, and the names the item
# makes once its expressions are evaluated (Qt6::Wid$<1:gets>,
# Qt6::Widget$<IF:1,s,x>, Qt6::$<UPPER_CASE:w>idgets); an alias counts as
# the target it stands for. A raw library (-lQt6Widgets, a libQt6Widgets.so
# path) counts as the target in `raw_of_<name>`, and a library file, under
# whatever name or link, as the target whose real file it is
# (`real_of_<file>`).
function(mirl_link_item_targets item out)
  # The item with each expression read as its value: openers and closers gone.
  string(REGEX REPLACE "\\$<[A-Za-z0-9_]*:" "" flat "${item}")
  string(REPLACE "$<" "" flat "${flat}")
  string(REPLACE ">" "" flat "${flat}")
  set(texts "${item}" "${flat}")
  if(item MATCHES "\\$<")
    mirl_genex_values("${item}" evaluated)
    list(APPEND texts ${evaluated})
  endif()
  set(found "")
  foreach(text IN LISTS texts)
    string(REPLACE "::" "@@" words "${text}")
    string(REGEX REPLACE "[$<>:,; ]+" ";" words "${words}")
    foreach(w ${words})
      string(REPLACE "@@" "::" w "${w}")
      if(NOT w)
        continue()
      endif()
      if(NOT TARGET ${w})
        # A library named by its file or linker flag.
        get_filename_component(raw "${w}" NAME)
        string(REGEX REPLACE "^-l" "" raw "${raw}")
        string(REGEX REPLACE "^lib" "" raw "${raw}")
        string(REGEX REPLACE "\\.(so|a)(\\.[0-9.]*)?$" "" raw "${raw}")
        string(MAKE_C_IDENTIFIER "${raw}" rawkey)
        if(DEFINED raw_of_${rawkey})
          list(APPEND found ${raw_of_${rawkey}})
        endif()
        # A file, whatever it is called: by what it really is.
        if(IS_ABSOLUTE "${w}" AND EXISTS "${w}")
          get_filename_component(real "${w}" REALPATH)
          string(MAKE_C_IDENTIFIER "${real}" realkey)
          if(DEFINED real_of_${realkey})
            list(APPEND found ${real_of_${realkey}})
          endif()
        endif()
        continue()
      endif()
      get_target_property(real ${w} ALIASED_TARGET)
      if(real)
        set(w ${real})
      endif()
      list(APPEND found ${w})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Fails the configure step when a logic target links what shows boxes or
# widgets, directly or through any library it links (private ones, Qt's own
# and those written as generator expressions too). Called once every target
# exists.
function(mirl_check_logic_targets)
  get_property(logic GLOBAL PROPERTY MIRL_LOGIC_TARGETS)
  set(bad mirl_ui_boxes mirl_ui_widgets Qt6::Widgets)
  # The files and linker names of those (read by mirl_link_item_targets).
  set(raw_of_Qt6Widgets Qt6::Widgets)
  set(raw_of_mirl_ui_boxes mirl_ui_boxes)
  set(raw_of_mirl_ui_widgets mirl_ui_widgets)
  # Their real files, for a link to one under another name.
  foreach(b ${bad})
    mirl_imported_file(${b} file)
    if(NOT file AND TARGET ${b})
      get_filename_component(file "${MIRL_LIBRARY_DIR}/lib${b}.so" REALPATH)
    endif()
    if(file)
      string(MAKE_C_IDENTIFIER "${file}" key)
      set(real_of_${key} ${b})
    endif()
  endforeach()
  foreach(t ${logic})
    # via_<target>: the road from t to that target, for the message.
    set(seen "")
    set(queue ${t})
    string(MAKE_C_IDENTIFIER "${t}" key)
    set(via_${key} "")
    while(queue)
      list(POP_FRONT queue cur)
      if(cur IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${cur})
      string(MAKE_C_IDENTIFIER "${cur}" key)
      set(road "${via_${key}}")
      if(cur IN_LIST bad)
        message(FATAL_ERROR "${t} is a logic target but links ${cur}${road}: "
                            "move what needs it into a windows target (mirl_windows_library)")
      endif()
      get_target_property(type ${cur} TYPE)
      get_target_property(imported ${cur} IMPORTED)
      set(links "")
      set(props INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT INTERFACE_LINK_OPTIONS)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
        list(APPEND props LINK_LIBRARIES LINK_OPTIONS)
      endif()
      foreach(prop ${props})
        get_target_property(items ${cur} ${prop})
        if(items)
          list(APPEND links ${items})
        endif()
      endforeach()
      foreach(l ${links})
        mirl_link_item_targets("${l}" named)
        foreach(n ${named})
          string(MAKE_C_IDENTIFIER "${n}" nkey)
          if(NOT n IN_LIST seen AND NOT DEFINED via_${nkey})
            if(cur STREQUAL t)
              set(via_${nkey} "")
            else()
              set(via_${nkey} " (through ${cur}${road})")
            endif()
          endif()
          list(APPEND queue ${n})
        endforeach()
      endforeach()
    endwhile()
  endforeach()
endfunction()
