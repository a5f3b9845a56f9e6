# `make package`: install rules and a Debian package (CPack DEB) of the programs,
# the pages, the desktop entry, the icons, manual pages and the user unit.
include(GNUInstallDirs)

set(PARVOLO_MAINTAINER "Parvolo maintainers <maintainers@parvolo.invalid>"
  CACHE STRING "Maintainer field of the Debian package and its changelog")

install(TARGETS parvolo-bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tbox-sim)
  install(TARGETS tbox-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The folder search looks in <exe dir>/../share/parvolo.
install(DIRECTORY ${PARVOLO_DIST_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/parvolo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/parvolo-bridge.service DESTINATION lib/systemd/user)

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/parvolo)
set(package_files ${CMAKE_BINARY_DIR}/package-files)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc_dir})
string(TIMESTAMP PARVOLO_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${package_files}/changelog @ONLY)

# Manual pages from each program's own --help and --version, compressed without
# a time stamp as Debian wants them.
option(PARVOLO_MAN_PAGES "Write the manual pages with help2man (for the package)" OFF)
find_program(GZIP gzip REQUIRED)
set(man_pages)
if(PARVOLO_MAN_PAGES)
  find_program(HELP2MAN help2man REQUIRED)
  set(parvolo_summary "the timing-device bridge to Equipe, in its own window")
  set(parvolo-bridge_summary "the timing-device bridge to Equipe without a window")
  set(tbox-sim_summary "a timing-device simulator on a pseudo-terminal")
  foreach(program parvolo parvolo-bridge tbox-sim)
    if(TARGET ${program})
      set(page ${package_files}/${program}.1.gz)
      add_custom_command(OUTPUT ${page}
        COMMAND ${HELP2MAN} --no-info --section=1 "--name=${${program}_summary}"
          --output=${package_files}/${program}.1 $<TARGET_FILE:${program}>
        COMMAND ${GZIP} -9nf ${package_files}/${program}.1
        DEPENDS ${program}
        COMMENT "Manual page of ${program}"
        VERBATIM)
      list(APPEND man_pages ${page})
    endif()
  endforeach()
endif()
add_custom_command(OUTPUT ${package_files}/changelog.gz
  COMMAND ${GZIP} -9nkf ${package_files}/changelog
  DEPENDS ${package_files}/changelog
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${man_pages} ${package_files}/changelog.gz)
if(man_pages)
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${package_files}/changelog.gz DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME parvolo)
set(CPACK_PACKAGE_VENDOR "The Parvolo developers")
set(CPACK_PACKAGE_CONTACT "${PARVOLO_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open opens the pages, the scoreboard and the log folder.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "bridge from a show-jumping timing device to Equipe
Parvolo reads an FDS T-Box (FDS binary frames) or an ALGE / THCOM08 timer on a
serial port and relays every timing impulse and the time of day to the Equipe
competition software over a WebSocket bus on port 21000. It records an event
log of passages, drives FDS MLED and TAG Modulo LED panels and serves
scoreboard pages to any browser on the network.
.
The package holds the desktop window (parvolo), the same bridge without a
window for a venue box (parvolo-bridge, with a systemd user unit) and a
timing-device simulator for rehearsals (tbox-sim).")
include(CPack)
