# `package-windows`: the setup program, built with NSIS from this build's
# programs and pages: <build>/parvolo-<version>-setup.exe.
find_program(MAKENSIS makensis)
set(PARVOLO_SETUP ${CMAKE_BINARY_DIR}/parvolo-${PROJECT_VERSION}-setup.exe)
if(MAKENSIS)
  add_custom_target(package-windows
    COMMAND ${MAKENSIS} -V2 -WX -DVERSION=${PROJECT_VERSION} -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTFILE=${PARVOLO_SETUP}
      ${PROJECT_SOURCE_DIR}/packaging/windows/parvolo.nsi
    COMMENT "Building the setup program ${PARVOLO_SETUP}"
    VERBATIM)
else()
  add_custom_target(package-windows
    COMMAND ${CMAKE_COMMAND} -E echo "makensis not found: apt-get install nsis (scripts/install-deps)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
# parvolo-bridge's build brings dist/ beside the programs.
add_dependencies(package-windows parvolo parvolo-bridge)
