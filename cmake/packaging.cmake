# make install and make deb: what is installed where (GNUInstallDirs), and the Debian package.
include(GNUInstallDirs)

option(NIMBORAX_DEBIAN "Lay the installed files out as a Debian package wants them" OFF)

# The man pages in man/ are ready to read in the tree (man -l man/nimborax.1). They name the
# directory the examples go to under the default prefix; the installed copies name the one
# this build installs them in.
set(NIMBORAX_MAN_PAGES nimborax.1 nimborax-sim.1)
set(NIMBORAX_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(NIMBORAX_TREE_DOCDIR /usr/local/share/doc/nimborax)
foreach(page ${NIMBORAX_MAN_PAGES})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/${page})
  file(READ ${CMAKE_SOURCE_DIR}/man/${page} text)
  string(REPLACE "${NIMBORAX_TREE_DOCDIR}" "${CMAKE_INSTALL_FULL_DOCDIR}" text "${text}")
  # Written only when it changes, so that a second configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${NIMBORAX_MAN_DIR}/${page} CONTENT "${text}" @ONLY)
endforeach()

install(TARGETS nimborax nimborax-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The systemd units, with the entries that make their user and its directory, where systemd
# looks under this prefix (/usr/lib, /usr/local/lib), enabled by nobody. The units in
# packaging/systemd/ name the program as the Debian package installs it; the installed
# copies name the one this build installs. The drop-ins are the operator's to copy.
set(NIMBORAX_UNIT_DIR ${CMAKE_BINARY_DIR}/systemd)
foreach(unit nimborax@.service nimborax@.timer)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/packaging/systemd/${unit})
  file(READ ${CMAKE_SOURCE_DIR}/packaging/systemd/${unit} text)
  string(REPLACE "/usr/bin/nimborax" "${CMAKE_INSTALL_FULL_BINDIR}/nimborax" text "${text}")
  file(CONFIGURE OUTPUT ${NIMBORAX_UNIT_DIR}/${unit} CONTENT "${text}" @ONLY)
endforeach()
install(FILES ${NIMBORAX_UNIT_DIR}/nimborax@.service ${NIMBORAX_UNIT_DIR}/nimborax@.timer
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/sysusers.conf
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d RENAME nimborax.conf)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/tmpfiles.conf
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/tmpfiles.d RENAME nimborax.conf)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/network-port.conf
              ${CMAKE_SOURCE_DIR}/packaging/systemd/owner-identity.conf
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/systemd)
# logrotate reads /etc/logrotate.d alone: the package puts the snippet there, an install
# under another prefix beside the drop-ins, for the operator to copy.
if(NIMBORAX_DEBIAN)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/logrotate DESTINATION /etc/logrotate.d
          RENAME nimborax)
else()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/logrotate DESTINATION ${CMAKE_INSTALL_DOCDIR}/systemd
          RENAME logrotate.conf)
endif()
# The README of an installed system: where things are and how to start, no build.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN .git* EXCLUDE)

if(NOT NIMBORAX_DEBIAN)
  install(FILES ${NIMBORAX_MAN_DIR}/nimborax.1 ${NIMBORAX_MAN_DIR}/nimborax-sim.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

# The package: man pages and the changelog compressed (gzip -n: no name or time stamp, so
# the same sources give the same package), the copyright file beside the README, and
# directories 0755 whatever the umask of the build.
find_program(NIMBORAX_GZIP gzip REQUIRED)
set(NIMBORAX_GZIPPED)
foreach(source man/nimborax.1 man/nimborax-sim.1 changelog)
  get_filename_component(name ${source} NAME)
  if(source MATCHES "^man/")
    set(input ${NIMBORAX_MAN_DIR}/${name})
  else()
    set(input ${CMAKE_SOURCE_DIR}/packaging/${name})
  endif()
  set(output ${CMAKE_BINARY_DIR}/gz/${name}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gz
    COMMAND ${NIMBORAX_GZIP} -9n -c ${input} > ${output}
    DEPENDS ${input} VERBATIM)
  list(APPEND NIMBORAX_GZIPPED ${output})
endforeach()
add_custom_target(nimborax_gzipped ALL DEPENDS ${NIMBORAX_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/gz/nimborax.1.gz ${CMAKE_BINARY_DIR}/gz/nimborax-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/gz/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimborax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "nimborax maintainers <nimborax@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# unix2dos makes the CR LF files the host keeps.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dos2unix)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The user and the directory made at install (as dh_installsysusers and dh_installtmpfiles
# do); the logrotate snippet is the operator's to change.
configure_file(${CMAKE_SOURCE_DIR}/packaging/postinst ${CMAKE_BINARY_DIR}/debian/postinst COPYONLY)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/logrotate.d/nimborax\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/conffiles)
# CPack indents every line after the summary itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "weather reports by modem for a multi-line dial-up host
nimborax is started by a dial-up host for one of its channels. It takes over
that channel's modem, dials a weather information service, logs in, captures
the reports of its request list, logs out, hangs up, and rewrites each report
into a colour-coded display file for the host. A status box on the console
shows each step, and a one-byte outcome per channel is stored in NIMBORAX.DAT.
.
nimborax-sim plays the modem and the service on a pseudo-terminal, so that a
working directory can be tried without a modem.")
include(CPack)
