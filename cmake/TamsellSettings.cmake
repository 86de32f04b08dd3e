# Settings built into the program. Nothing of this is read at run time.

set(TAMSELL_SERVICE_ORIGIN "https://tamsell.test" CACHE STRING
  "https origin of the service (REST API, health, conference WebSocket, update manifest)")
set(TAMSELL_TURN_HOST "turn.tamsell.test" CACHE STRING
  "Host name of the service's TURN servers")

# One trailing "/" is not part of the origin.
string(REGEX REPLACE "/$" "" TAMSELL_SERVICE_ORIGIN_CLEAN "${TAMSELL_SERVICE_ORIGIN}")
if(NOT TAMSELL_SERVICE_ORIGIN_CLEAN MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "TAMSELL_SERVICE_ORIGIN must be an https origin without a path: ${TAMSELL_SERVICE_ORIGIN}")
endif()
string(REGEX REPLACE "^https://" "" TAMSELL_SERVICE_AUTHORITY "${TAMSELL_SERVICE_ORIGIN_CLEAN}")

# The update service: where the manifest lies and whose signatures it trusts. No default key:
# a build without one refuses every package. The local stack makes its own release key pair
# (scripts/stack release-key prints this setting for it).
set(TAMSELL_UPDATE_ENDPOINT "" CACHE STRING
  "https URL of the update manifest (empty: the service origin + /updates/latest.json)")
set(TAMSELL_UPDATE_PUBLIC_KEY "" CACHE STRING
  "minisign public key of the releases: Base64 of the two-line public-key file (152 characters)")
if(TAMSELL_UPDATE_ENDPOINT STREQUAL "")
  set(TAMSELL_UPDATE_ENDPOINT_VALUE "${TAMSELL_SERVICE_ORIGIN_CLEAN}/updates/latest.json")
else()
  set(TAMSELL_UPDATE_ENDPOINT_VALUE "${TAMSELL_UPDATE_ENDPOINT}")
endif()
if(NOT TAMSELL_UPDATE_ENDPOINT_VALUE MATCHES "^https://[^/]+/")
  message(FATAL_ERROR "TAMSELL_UPDATE_ENDPOINT must be an https URL: ${TAMSELL_UPDATE_ENDPOINT_VALUE}")
endif()
if(NOT TAMSELL_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT TAMSELL_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "TAMSELL_UPDATE_PUBLIC_KEY must be the Base64 of a minisign public-key file")
endif()
string(LENGTH "${TAMSELL_UPDATE_PUBLIC_KEY}" _tamsell_key_length)
if(NOT _tamsell_key_length EQUAL 0 AND NOT _tamsell_key_length EQUAL 152)
  message(FATAL_ERROR "TAMSELL_UPDATE_PUBLIC_KEY must be 152 characters long (got ${_tamsell_key_length})")
endif()
# The target key of the update manifest, and the kind of installer that packages this build
# (looked for as "<target>-<kind>" before "<target>"). A build for a distribution package is
# updated by the package manager: its target is a key our manifests never carry, so the
# program finds no update of its own to offer.
option(TAMSELL_SYSTEM_PACKAGE "Build for a distribution package (no in-program updates)" OFF)
set(TAMSELL_SYSTEM_PACKAGE_VALUE false)
if(TAMSELL_SYSTEM_PACKAGE)
  set(TAMSELL_SYSTEM_PACKAGE_VALUE true)
  set(TAMSELL_UPDATE_TARGET "linux-x86_64-system-package")
elseif(WIN32)
  set(TAMSELL_UPDATE_TARGET "windows-x86_64")
  set(_tamsell_default_installer "nsis")
else()
  set(TAMSELL_UPDATE_TARGET "linux-x86_64")
  set(_tamsell_default_installer "")
endif()
set(TAMSELL_INSTALLER_KIND "${_tamsell_default_installer}" CACHE STRING
  "Kind of installer that packages this build (nsis on Windows; empty: none recorded)")

set(TAMSELL_PRODUCT_NAME "Tamsell")
set(TAMSELL_VERSION "${PROJECT_VERSION}")
set(TAMSELL_IDENTIFIER "ru.hollowbright.tamsell")
set(TAMSELL_DESCRIPTION "${PROJECT_DESCRIPTION}")
set(TAMSELL_COMPANY "hollowbright")

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
  "${CMAKE_BINARY_DIR}/generated/tamsell/build_settings.h" @ONLY)

add_library(tamsell_build_settings INTERFACE)
target_include_directories(tamsell_build_settings INTERFACE "${CMAKE_BINARY_DIR}/generated")
