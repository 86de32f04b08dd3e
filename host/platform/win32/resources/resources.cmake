# The Windows resources of the program's executable, as an object library any Windows
# executable of the program links (today only the stub below; the Windows shell later).
set(TAMSELL_RC_ICON "${PROJECT_SOURCE_DIR}/assets/icons/tamsell.ico")
set(TAMSELL_RC_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/tamsell.manifest")
configure_file("${CMAKE_CURRENT_LIST_DIR}/tamsell.rc.in"
  "${CMAKE_CURRENT_BINARY_DIR}/tamsell.rc" @ONLY)
add_library(tamsell_win_resources OBJECT "${CMAKE_CURRENT_BINARY_DIR}/tamsell.rc")
# windres does not see the files the script names; rebuild when the icon or manifest changes.
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/tamsell.rc" PROPERTIES
  OBJECT_DEPENDS "${TAMSELL_RC_ICON};${TAMSELL_RC_MANIFEST}")

# There is no Windows shell yet: this GUI executable (no console, WinMain) carries the
# resources so that the tests can check them in a real linked program.
add_executable(tamsell_resource_stub WIN32 "${CMAKE_CURRENT_LIST_DIR}/stub_main.cpp")
set_target_properties(tamsell_resource_stub PROPERTIES OUTPUT_NAME "tamsell-resources")
target_link_libraries(tamsell_resource_stub PRIVATE tamsell_win_resources)
tamsell_warnings(tamsell_resource_stub)
