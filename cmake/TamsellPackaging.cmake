# Debian packages (CPack, DEB generator): `cpack -G DEB` in the build folder.
#   tamsell-server  the service, its systemd unit (its own unprivileged user, made by the
#                   postinst with its secrets), configuration under /etc/tamsell, state
#                   under /var/lib/tamsell.
#   tamsell         the desktop program with its system-sound helper beside it (it looks for
#                   the helper in its own folder), a .desktop entry and icons; built with
#                   TAMSELL_SYSTEM_PACKAGE=ON, so that only the package manager updates it.
if(WIN32)
  return()
endif()

set(_debian "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian")
set(CPACK_COMPONENTS_ALL "")

if(TAMSELL_BUILD_HOST AND TARGET tamsell)
  list(APPEND CPACK_COMPONENTS_ALL program)
  install(TARGETS tamsell RUNTIME DESTINATION lib/tamsell COMPONENT program)
  if(TARGET tamsell-audio-loopback)
    install(TARGETS tamsell-audio-loopback RUNTIME DESTINATION lib/tamsell COMPONENT program)
  endif()
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../lib/tamsell/tamsell \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tamsell\" SYMBOLIC)"
    COMPONENT program)
  install(FILES "${_debian}/tamsell.desktop" DESTINATION share/applications COMPONENT program)
  foreach(size 16 32 48 64 128 256)
    install(FILES "assets/icons/tamsell-${size}.png" DESTINATION "share/icons/hicolor/${size}x${size}/apps"
      RENAME tamsell.png COMPONENT program)
  endforeach()
  install(FILES "${_debian}/copyright" DESTINATION share/doc/tamsell COMPONENT program)
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/debian/program")
  execute_process(COMMAND gzip -9nc "${_debian}/changelog.program"
    OUTPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/debian/program/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/program/changelog.gz" DESTINATION share/doc/tamsell
    COMPONENT program)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME tamsell)
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "private voice and video calls among friends
The desktop program of Tamsell. It is updated by the package manager.")
  if(NOT TAMSELL_SYSTEM_PACKAGE)
    message(STATUS "tamsell package: configure with -DTAMSELL_SYSTEM_PACKAGE=ON for a .deb")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_VENDOR "Tamsell")
set(CPACK_PACKAGE_CONTACT "Tamsell <tamsell@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Each package's description starts with its own summary line: CPack prepends the project's
# summary unless it is CPack's default, so it is set to that.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

if(NOT TAMSELL_BUILD_SERVER)
  if(CPACK_COMPONENTS_ALL)
    include(CPack)
  endif()
  return()
endif()

install(TARGETS tamsell-server RUNTIME DESTINATION bin COMPONENT server)
# The unit of a deployment by hand (DEPLOYING.md) is the package's unit too.
install(FILES stack/deploy/tamsell-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES "${_debian}/service.conf" DESTINATION /etc/tamsell COMPONENT server)
install(FILES "${_debian}/copyright" DESTINATION share/doc/tamsell-server COMPONENT server)
# Debian wants the changelog compressed at most, and reproducibly (-n: no name or time).
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/debian")
execute_process(COMMAND gzip -9nc "${_debian}/changelog"
  OUTPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz" DESTINATION share/doc/tamsell-server
  COMPONENT server)

list(APPEND CPACK_COMPONENTS_ALL server)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tamsell-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, openssl")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "nginx, coturn")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "Tamsell service: accounts, rooms and call credentials
The service of Tamsell, private voice and video calls among friends.
It runs behind nginx, beside a Galene conference server and coturn
(see DEPLOYING.md in the sources).")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${_debian}/server/postinst;${_debian}/server/postrm;${_debian}/server/conffiles")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
