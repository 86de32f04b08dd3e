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

set(TAMSELL_PRODUCT_NAME "Tamsell")
set(TAMSELL_VERSION "${PROJECT_VERSION}")
set(TAMSELL_IDENTIFIER "ru.hollowbright.tamsell")
set(TAMSELL_DESCRIPTION "${PROJECT_DESCRIPTION}")
set(TAMSELL_COMPANY "hollowbright")

configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
  "${CMAKE_BINARY_DIR}/generated/tamsell/build_settings.h" @ONLY)

add_library(tamsell_build_settings INTERFACE)
target_include_directories(tamsell_build_settings INTERFACE "${CMAKE_BINARY_DIR}/generated")
