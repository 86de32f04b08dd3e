# Debian packages (CPack, DEB generator): `cpack -G DEB` in the build folder.
#   tamsell-server  the service, its systemd unit (its own unprivileged user, made by the
#                   postinst with its secrets), configuration under /etc/tamsell, state
#                   under /var/lib/tamsell.
if(WIN32 OR NOT TAMSELL_BUILD_SERVER)
  return()
endif()

set(_debian "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian")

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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server)
set(CPACK_PACKAGE_VENDOR "Tamsell")
set(CPACK_PACKAGE_CONTACT "Tamsell <tamsell@example.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tamsell-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "adduser, openssl")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "nginx, coturn")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tamsell service: accounts, rooms and call credentials")
set(CPACK_DEBIAN_SERVER_DESCRIPTION "The service of Tamsell, private voice and video calls among friends.
It runs behind nginx, beside a Galene conference server and coturn
(see DEPLOYING.md in the sources).")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  "${_debian}/server/postinst;${_debian}/server/postrm;${_debian}/server/conffiles")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
