# Builds the UI bundle (ui/ -> dist/) with npm and copies it beside executables.
set(PARVOLO_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)

if(PARVOLO_BUILD_UI AND EXISTS ${PROJECT_SOURCE_DIR}/ui/package.json)
  find_program(NPM npm REQUIRED)
  file(GLOB_RECURSE ui_inputs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/ui/src/*
    ${PROJECT_SOURCE_DIR}/ui/public/*
    ${PROJECT_SOURCE_DIR}/ui/*.html
    ${PROJECT_SOURCE_DIR}/ui/*.ts
    ${PROJECT_SOURCE_DIR}/ui/*.json)
  list(FILTER ui_inputs EXCLUDE REGEX "/node_modules/")
  set(ui_stamp ${CMAKE_BINARY_DIR}/ui-build.stamp)
  add_custom_command(
    OUTPUT ${ui_stamp}
    COMMAND ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${ui_stamp}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/ui
    DEPENDS ${ui_inputs}
    COMMENT "Building the UI bundle into dist/"
    VERBATIM)
  add_custom_target(ui_bundle ALL DEPENDS ${ui_stamp})
else()
  set(ui_stamp "")
  add_custom_target(ui_bundle)
endif()

# The static server's folder search looks for dist/ beside the executable. The
# copy follows every new bundle, also when the program itself does not relink.
function(parvolo_copy_dist target)
  set(copied ${CMAKE_CURRENT_BINARY_DIR}/${target}-dist.stamp)
  add_custom_command(
    OUTPUT ${copied}
    COMMAND ${CMAKE_COMMAND} -E rm -rf $<TARGET_FILE_DIR:${target}>/dist
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PARVOLO_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PARVOLO_DIST_DIR} $<TARGET_FILE_DIR:${target}>/dist
    COMMAND ${CMAKE_COMMAND} -E touch ${copied}
    DEPENDS ${ui_stamp}
    VERBATIM)
  add_custom_target(${target}_dist ALL DEPENDS ${copied})
  add_dependencies(${target}_dist ui_bundle)
  add_dependencies(${target} ${target}_dist)
endfunction()
