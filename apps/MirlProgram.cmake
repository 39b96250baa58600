# mirl_program(<target> <Full|Viewer>)
# One edition of the main program. Every window subsystem with a
# RegisterWindows.h is linked and registers its windows at start.
set(MIRL_APPS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(mirl_program target edition)
  add_executable(${target} main.cpp)
  target_compile_options(${target} PRIVATE ${MIRL_WARNINGS})
  target_compile_definitions(${target} PRIVATE MIRL_EDITION=${edition})
  target_link_libraries(${target} PRIVATE mirl_shell_windows)
  # The help pages beside the program, as in an installation folder.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources/Help $<TARGET_FILE_DIR:${target}>/Help
    VERBATIM)
  # The connector plug-ins, found in the program's "connectors" folder as in
  # an installation; building the program builds them.
  get_property(connectors GLOBAL PROPERTY MIRL_CONNECTORS)
  if(connectors)
    add_dependencies(${target} ${connectors})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${MIRL_CONNECTOR_DIR} $<TARGET_FILE_DIR:${target}>/connectors
      VERBATIM)
  endif()
  mirl_register_all_windows(${target})
endfunction()

# mirl_register_all_windows(<target>)
# Gives the target apps/RegisterAll.cpp and links every window subsystem
# with a RegisterWindows.h, as the main program has them.
function(mirl_register_all_windows target)
  target_sources(${target} PRIVATE ${MIRL_APPS_DIR}/RegisterAll.h ${MIRL_APPS_DIR}/RegisterAll.cpp)
  target_link_libraries(${target} PRIVATE
    mirl_shell_windows mirl_designer_windows mirl_workspace_windows mirl_records_windows mirl_search_windows mirl_batch_windows mirl_archive_windows mirl_docushare_windows
    mirl_workflow_windows)
endfunction()
