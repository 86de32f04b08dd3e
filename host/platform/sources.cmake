# Sets _tamsell_platform_sources: the platform sources of the OS built for. Also read by the
# core tests, which exist only where a platform does.
if(WIN32)
  # The Win32 sources live in win32/ (written separately); pick up whatever is there so the
  # cross build never breaks while they are being written.
  file(GLOB _tamsell_platform_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/win32/*.cpp")
else()
  file(GLOB _tamsell_platform_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/posix/*.cpp")
endif()
# Sources of both builds (the update service's crypto from libgcrypt).
file(GLOB _tamsell_platform_common_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/common/*.cpp")
if(_tamsell_platform_sources)
  list(APPEND _tamsell_platform_sources ${_tamsell_platform_common_sources})
endif()
