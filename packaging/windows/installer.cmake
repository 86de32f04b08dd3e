# The Windows installer: `cmake --build --preset mingw --target installer` writes
# Tamsell-<version>-setup.exe into the build folder. Included by host/shell/webview2.
find_program(TAMSELL_MAKENSIS makensis)
if(NOT TAMSELL_MAKENSIS)
  message(STATUS "installer: makensis not found (Debian package nsis); the target is skipped")
  return()
endif()

set(_stage "${CMAKE_BINARY_DIR}/installer-stage")
set(TAMSELL_INSTALLER "${CMAKE_BINARY_DIR}/Tamsell-${TAMSELL_VERSION}-setup.exe")
set(_script "${CMAKE_CURRENT_LIST_DIR}/installer.nsi")
add_custom_command(
  OUTPUT "${TAMSELL_INSTALLER}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${_stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${_stage}/licenses"
  # Debug information stays in the build folder; the installed programs carry none.
  COMMAND "${CMAKE_STRIP}" -o "${_stage}/tamsell.exe" "$<TARGET_FILE:tamsell_windows>"
  COMMAND "${CMAKE_STRIP}" -o "${_stage}/tamsell-audio-loopback.exe" "$<TARGET_FILE:tamsell_audio_loopback_win>"
  COMMAND "${CMAKE_COMMAND}" -E copy "${TAMSELL_WEBVIEW2_LOADER_DLL}" "${_stage}/"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${TAMSELL_WINDOWS_LICENSES}" "${_stage}/licenses"
  COMMAND "${TAMSELL_MAKENSIS}" -V2 -NOCD "-DVERSION=${TAMSELL_VERSION}" "-DSTAGE=${_stage}"
    "-DOUTFILE=${TAMSELL_INSTALLER}" "${_script}"
  DEPENDS tamsell_windows tamsell_audio_loopback_win "${_script}"
  COMMENT "Building ${TAMSELL_INSTALLER} (makensis)"
  VERBATIM)
add_custom_target(installer DEPENDS "${TAMSELL_INSTALLER}")
