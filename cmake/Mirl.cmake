# Helpers shared by every folder of the tree.

set(MIRL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

set(MIRL_WARNINGS -Wall -Wextra)

# A build made once to run the tests (scripts/lib.sh sets it under CI): the
# libraries compile as the programs ship (their build type's optimisation),
# the tests' and benchmarks' own code with less optimisation.
option(MIRL_CI_BUILD "Build to run the tests once: test code unoptimised" OFF)
if(MIRL_CI_BUILD)
  # Test code is compiled once and run once: unoptimised, it compiles in
  # about half the time, and what it tests is the libraries' code, compiled
  # as above. Every target made with the tests' precompiled header takes it.
  set(MIRL_TEST_CODE_OPTIONS -O0)
else()
  set(MIRL_TEST_CODE_OPTIONS "")
endif()

# Where the build puts the suite's shared libraries and the connector
# plug-ins. Programs and tests find the libraries through their run path.
set(MIRL_LIBRARY_DIR ${PROJECT_BINARY_DIR}/lib)
set(MIRL_CONNECTOR_DIR ${PROJECT_BINARY_DIR}/connectors)

# ---- Precompiled headers ----------------------------------------------------
# Most of a file's compile time goes to reading Qt's and the standard
# library's headers (QString alone is some 100,000 lines in C++20), so every
# library, program and test made by the functions below reuses one of three
# precompiled headers: Qt Core's (libraries and programs), with Qt Widgets'
# (windows libraries), with GoogleTest's (tests). GCC takes a precompiled
# header only where every macro defined when it was made is defined alike,
# so each is made in a target of its own that links only what all its users
# link: a target whose definitions do not fit compiles as without one (and
# -Winvalid-pch says so; Clang refuses a macro defined otherwise).
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(MIRL_PCH_CORE <QString> <QStringList> <QList> <QHash> <QSet> <QByteArray> <QVariant> <QDateTime> <QFile>
    <QFileInfo> <QDir> <QObject> <QLoggingCategory> <QRegularExpression> <functional> <memory> <optional>
    <algorithm> <vector>)
set(MIRL_PCH_WIDGETS ${MIRL_PCH_CORE} <QApplication> <QWidget> <QDialog> <QPushButton> <QLineEdit> <QComboBox>
    <QCheckBox> <QLabel> <QBoxLayout> <QGridLayout> <QGroupBox> <QTreeWidget> <QMenu>)

# mirl_precompiled_header(<kind> LIBS ... HEADERS ...)
# The target mirl_pch_<kind> that makes a precompiled header of HEADERS with
# only what LIBS hand on, made once the folder's compile options are set
# (its users' must be the same).
function(mirl_precompiled_header kind)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  add_library(mirl_pch_${kind} OBJECT ${MIRL_CMAKE_DIR}/Precompiled.cpp)
  set_target_properties(mirl_pch_${kind} PROPERTIES AUTOMOC OFF UNITY_BUILD OFF)
  target_compile_options(mirl_pch_${kind} PRIVATE ${MIRL_WARNINGS})
  if(kind STREQUAL "tests")
    target_compile_options(mirl_pch_${kind} PRIVATE ${MIRL_TEST_CODE_OPTIONS})
  endif()
  target_link_libraries(mirl_pch_${kind} PRIVATE ${ARG_LIBS})
  target_precompile_headers(mirl_pch_${kind} PRIVATE ${ARG_HEADERS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without the headers' time stamps, so that one ccache restores stays valid.
    target_compile_options(mirl_pch_${kind} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# mirl_unity(<target> [ALONE <source>...])
# The target's files compile up to eight as one translation unit (CMake's
# CMAKE_UNITY_BUILD_BATCH_SIZE; 0 puts all of a target's in one): each unit
# costs the compiler its start, the precompiled header's load and the same Qt
# and GoogleTest templates once per batch instead of once per file.
# -DCMAKE_UNITY_BUILD=OFF compiles every file on its own (README, "Building
# file by file"); a file that cannot share a unit is named in ALONE.
# The rule for names, which holds whatever files share a batch: every name a
# .cpp declares for itself at namespace scope (in an anonymous namespace,
# static, a namespace-scope constant, an unscoped enum's enumerator, a
# logging category, a macro) is unique among the files of its target (ALONE
# ones aside). The error source a file throws with is k<File>Source, its
# failure helper <file>Failure(): named after the file, so no file's names
# depend on another's. mirl_check_file_local_names fails
# the build on a clash, on any batch layout; whoever adds the second name
# renames it in their own file.
# GCC takes the files of a batch for headers and would warn of every class
# in an anonymous namespace (-Wsubobject-linkage), which is right for a real
# header only.
function(mirl_unity target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MIRL_UNITY_TARGETS ${target})
  if(NOT DEFINED CMAKE_UNITY_BUILD OR CMAKE_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
  foreach(f ${ARG_ALONE})
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY MIRL_UNITY_ALONE ${f})
  endforeach()
  if(ARG_ALONE)
    set_source_files_properties(${ARG_ALONE} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# mirl_check_file_local_names()
# Called once the project's targets are made: the step file_local_names of
# every build runs cmake/check-file-local-names on the files of each target
# made with mirl_unity, again whenever one of them changes (about a second
# for the whole tree). Reading the files finds every clash on every layout
# at no compile's cost; a build of each target as one batch
# (CMAKE_UNITY_BUILD_BATCH_SIZE=0) would compile everything once more, and
# let two overloads of one name pass that change a call's meaning once they
# meet.
function(mirl_check_file_local_names)
  get_property(targets GLOBAL PROPERTY MIRL_UNITY_TARGETS)
  get_property(alone GLOBAL PROPERTY MIRL_UNITY_ALONE)
  set(list "")
  set(all "")
  foreach(t ${targets})
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(files "")
    foreach(s ${sources})
      if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
      if(NOT s IN_LIST alone)
        list(APPEND files ${s})
      endif()
    endforeach()
    string(APPEND list "${t}\t${files}\n")
    list(APPEND all ${files})
  endforeach()
  list(REMOVE_DUPLICATES all)
  set(listed ${PROJECT_BINARY_DIR}/unity-targets.txt)
  set(stamp ${PROJECT_BINARY_DIR}/file-local-names.checked)
  file(GENERATE OUTPUT ${listed} CONTENT "${list}")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${MIRL_CMAKE_DIR}/check-file-local-names ${listed}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${MIRL_CMAKE_DIR}/check-file-local-names ${listed} ${all}
    COMMENT "Checking that the file-local names of each target's files differ"
    VERBATIM)
  add_custom_target(file_local_names ALL DEPENDS ${stamp})
endfunction()

# mirl_light_moc(<target>)
# AUTOMOC compiles a unit of its own per target even when nothing of the
# target declares a meta-object, and loading the precompiled header there
# costs seconds for an empty file. Where no file of the target (nor the
# header beside a source) names Q_OBJECT, Q_GADGET or Q_NAMESPACE, that unit
# compiles without it; one declared later still compiles, only slower.
function(mirl_light_moc target)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(sources ${target} SOURCES)
  if(NOT automoc OR NOT sources)
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(s ${sources})
    if(s MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${dir})
    get_filename_component(d ${s} DIRECTORY)
    get_filename_component(stem ${s} NAME_WE)
    foreach(f ${s} ${d}/${stem}.h)
      if(EXISTS ${f})
        file(STRINGS ${f} meta REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
        if(meta)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  get_target_property(bin ${target} BINARY_DIR)
  set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# mirl_precompiled(<target> core|widgets|tests|none)
# The target compiles with that precompiled header, where there is one (and
# test code with the tests' options, with or without one).
function(mirl_precompiled target kind)
  if(kind STREQUAL "tests")
    target_compile_options(${target} PRIVATE ${MIRL_TEST_CODE_OPTIONS})
  endif()
  mirl_light_moc(${target})
  if(NOT TARGET mirl_pch_${kind})
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM mirl_pch_${kind})
  # What it holds, for options that depend on it (the tests' printers).
  string(TOUPPER "MIRL_PRECOMPILED_${kind}" property)
  set_target_properties(${target} PROPERTIES ${property} ON)
endfunction()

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

# mirl_no_undefined(<shared library or module>)
# Linking fails when it uses a symbol that none of the libraries it names
# defines. Sanitized builds leave the sanitizers' own symbols to the
# program, so there the same check runs on the linked file.
function(mirl_no_undefined target)
  if(MIRL_SANITIZED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${MIRL_CMAKE_DIR}/check-undefined $<TARGET_FILE:${target}> VERBATIM)
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# mirl_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [PRECOMPILED widgets|none]
#              [ALONE ...])
# A shared library (lib/lib<target>.so) whose headers are found as
# "folder/Header.h" from the repository root. Shared, so that a program and
# the connector plug-ins it loads use one copy of every library and of its
# state: the settings layer, the database connections, the prompt service,
# the session's services.
function(mirl_library target)
  cmake_parse_arguments(ARG "" "PRECOMPILED" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;ALONE" ${ARGN})
  if(NOT ARG_PRECOMPILED)
    set(ARG_PRECOMPILED core)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  mirl_precompiled(${target} ${ARG_PRECOMPILED})
  mirl_unity(${target} ALONE ${ARG_ALONE})
  # Every symbol it uses must come from the libraries it names, so a missing
  # dependency (a box called from logic among them) fails here and not in
  # whatever loads it.
  mirl_no_undefined(${target})
  # Every symbol stays visible (no export macros), and objects compile
  # exactly as they would for a static library.
  # Installed, the libraries find each other in their own folder.
  set_target_properties(${target} PROPERTIES
    DEFINE_SYMBOL ""
    LIBRARY_OUTPUT_DIRECTORY ${MIRL_LIBRARY_DIR}
    INSTALL_RPATH "$ORIGIN")
endfunction()

# mirl_connector(<target> SOURCES ... [LIBS ...] [ALONE ...])
# A connector plug-in (connectors/<target>.so): a Qt plug-in whose class
# implements connectors::ConnectorPlugin and whose Q_PLUGIN_METADATA file
# names the classes it creates. The programs load it by class name
# (platform/connectors/ConnectorHost.h); nothing links it. Every symbol it
# uses must be found in the libraries it names.
function(mirl_connector target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ALONE" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${target} PRIVATE mirl_connectors ${ARG_LIBS})
  mirl_precompiled(${target} core)
  mirl_unity(${target} ALONE ${ARG_ALONE})
  mirl_no_undefined(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    DEFINE_SYMBOL ""
    LIBRARY_OUTPUT_DIRECTORY ${MIRL_CONNECTOR_DIR}
    INSTALL_RPATH "$ORIGIN/../lib")
  set_property(GLOBAL APPEND PROPERTY MIRL_CONNECTORS ${target})
endfunction()

# mirl_test(<name> SOURCES ... LIBS ... [ALONE ...])
# One GoogleTest program per tested folder; each of its suites (and each
# parameter of a suite) is a CTest test of its own (mirl_test_suites).
# Its files compile in batches (mirl_unity), but those named in ALONE.
function(mirl_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ALONE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${name} PRIVATE mirl_testmain mirl_testsupport ${ARG_LIBS})
  mirl_precompiled(${name} tests)
  mirl_unity(${name} ALONE ${ARG_ALONE})
  mirl_test_suites(${name})
endfunction()

# The exit code of a test program whose cases were skipped (TestMain.cpp),
# which ctest reports as skipped.
set(MIRL_TEST_SKIPPED_EXIT 77)

# mirl_test_suites(<test program>)
# The program's CTest tests, one per GoogleTest suite and parameter
# ("Db/OutputTest/SQLite"), listed by GTestSuites.cmake when ctest runs and
# the program is newer than the list: a process for each case would cost
# more than most cases. Every case starts in a fresh sandbox (TestMain.cpp),
# so cases behave alike one to a process or many.
function(mirl_test_suites name)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(sanitized "")
  if(MIRL_SANITIZE)
    set(sanitized "\n  include([=[${MIRL_CMAKE_DIR}/SanitizedSuites.cmake]=])")
  endif()
  file(GENERATE OUTPUT ${include} CONTENT
"if(EXISTS [=[$<TARGET_FILE:${name}>]=])
  set(EXECUTABLE [=[$<TARGET_FILE:${name}>]=])
  set(CTEST_FILE [=[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]=])
  set(WORKING_DIRECTORY [=[${CMAKE_CURRENT_BINARY_DIR}]=])
  set(ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  set(SKIPPED_EXIT ${MIRL_TEST_SKIPPED_EXIT})
  include([=[${MIRL_CMAKE_DIR}/GTestSuites.cmake]=])${sanitized}
else()
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# mirl_test_fixture(<name> SOURCES ... LIBS ...)
# Fixture sources that several test programs share, compiled once: an object
# library, so every object is linked into each program naming it in its LIBS.
function(mirl_test_fixture name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MIRL_WARNINGS})
  target_link_libraries(${name} PUBLIC mirl_testsupport ${ARG_LIBS})
  mirl_precompiled(${name} tests)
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
#  - once a logic library is linked, CheckLogicTarget.cmake fails the build
#    when what the build made of it reaches mirl_ui_boxes, mirl_ui_widgets or
#    Qt Widgets by any road: its compile definitions as CMake evaluated them
#    (what those hand to every target linking them), and the libraries the
#    built file loads, at any depth. Judging what was made, not the CMake
#    code, no spelling of a link escapes it;
#  - the Layering.NoBoxIn.<target> tests compile each box header with each
#    logic target's definitions and expect the #error.

# mirl_logic_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library of logic, as mirl_library, that cannot show a box.
function(mirl_logic_library target)
  mirl_library(${target} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY MIRL_LOGIC_TARGETS ${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTARGET=${target} -DFILE=$<TARGET_FILE:${target}>
            "-DDEFINITIONS=$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,|>"
            -P ${MIRL_CMAKE_DIR}/CheckLogicTarget.cmake
    VERBATIM)
endfunction()

# mirl_windows_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [ALONE ...])
# A library of windows, as mirl_library, with the widgets and the half of
# the prompt service that shows boxes.
function(mirl_windows_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;ALONE" ${ARGN})
  mirl_library(${target} SOURCES ${ARG_SOURCES} PRECOMPILED widgets ALONE ${ARG_ALONE}
    PUBLIC_LIBS ${ARG_PUBLIC_LIBS} mirl_ui_widgets Qt6::Widgets
    PRIVATE_LIBS ${ARG_PRIVATE_LIBS})
endfunction()

# mirl_feature(<f> [WINDOWS <stem>...] [EXCLUDE <stem>...]
#              [LOGIC_LIBS ...] [LOGIC_PRIVATE_LIBS ...]
#              [WINDOWS_LIBS ...] [WINDOWS_PRIVATE_LIBS ...] [ALONE <stem>...])
# A feature folder as its two libraries. Every .h/.cpp of the folder is
# built (a new file needs no edit here) but the stems after EXCLUDE:
#   mirl_<f>          the logic: every file but the windows' (returns
#                     outcomes; links core and platform, LOGIC_LIBS public)
#   mirl_<f>_windows  the frm* files, RegisterWindows and the stems after
#                     WINDOWS (windows without the frm prefix, their helpers
#                     on widgets); links mirl_<f> and WINDOWS_LIBS publicly
# The files of the stems after ALONE compile on their own (mirl_unity).
function(mirl_feature f)
  cmake_parse_arguments(ARG "" ""
    "WINDOWS;EXCLUDE;LOGIC_LIBS;LOGIC_PRIVATE_LIBS;WINDOWS_LIBS;WINDOWS_PRIVATE_LIBS;ALONE" ${ARGN})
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
  list(TRANSFORM ARG_ALONE REPLACE "(.+)" "${CMAKE_CURRENT_SOURCE_DIR}/\\1.cpp")
  mirl_logic_library(mirl_${f} SOURCES ${logic}
    PUBLIC_LIBS ${ARG_LOGIC_LIBS} PRIVATE_LIBS ${ARG_LOGIC_PRIVATE_LIBS} ALONE ${ARG_ALONE})
  mirl_windows_library(mirl_${f}_windows SOURCES ${windows}
    PUBLIC_LIBS mirl_${f} ${ARG_WINDOWS_LIBS} PRIVATE_LIBS ${ARG_WINDOWS_PRIVATE_LIBS} ALONE ${ARG_ALONE})
endfunction()
