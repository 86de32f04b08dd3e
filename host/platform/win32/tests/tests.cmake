# Tests of the Win32 platform and the resources. They run the real Win32 calls: under Wine in
# the cross build (scripts/wine-env prepares the prefix, tests/ci/20-mingw-wine.sh runs them).
set(_win_tests "${CMAKE_CURRENT_LIST_DIR}")

# The child that the process tests start: reports its arguments, echoes its input.
add_executable(tamsell_win_test_child "${_win_tests}/test_child.cpp")
set_target_properties(tamsell_win_test_child PROPERTIES OUTPUT_NAME "tamsell-win-test-child")
target_link_libraries(tamsell_win_test_child PRIVATE shell32)
tamsell_warnings(tamsell_win_test_child)

# The installer that the update tests start through the shell: records its command line.
add_executable(tamsell_win_test_installer WIN32 "${_win_tests}/test_installer.cpp")
set_target_properties(tamsell_win_test_installer PROPERTIES OUTPUT_NAME "tamsell-win-test-installer")
target_compile_definitions(tamsell_win_test_installer PRIVATE UNICODE _UNICODE)
target_link_options(tamsell_win_test_installer PRIVATE -municode)
tamsell_warnings(tamsell_win_test_installer)

# The MSI package of the update tests, built with wixl (Debian's msitools) from its source.
find_program(TAMSELL_WIXL wixl)
if(NOT TAMSELL_WIXL)
  message(FATAL_ERROR "wixl (Debian package wixl, msitools) builds the MSI package of the Win32 tests: "
                      "run scripts/setup")
endif()
set(_test_package "${CMAKE_CURRENT_BINARY_DIR}/tamsell-win-test-package.msi")
add_custom_command(OUTPUT "${_test_package}"
  COMMAND "${TAMSELL_WIXL}" -a x64 -o "${_test_package}" "${_win_tests}/test_package.wxs"
  WORKING_DIRECTORY "${_win_tests}"
  DEPENDS "${_win_tests}/test_package.wxs" "${_win_tests}/test_package_file.txt"
  COMMENT "Building the MSI package of the update tests")
add_custom_target(tamsell_win_test_package DEPENDS "${_test_package}")

add_executable(tamsell_win32_tests
  "${_win_tests}/command_line_test.cpp"
  "${_win_tests}/files_test.cpp"
  "${_win_tests}/global_keys_test.cpp"
  "${_win_tests}/instance_test.cpp"
  "${_win_tests}/process_test.cpp"
  "${_win_tests}/protect_test.cpp"
  "${_win_tests}/resources_test.cpp"
  "${_win_tests}/system_test.cpp"
  "${_win_tests}/update_test.cpp"
  "${_win_tests}/win_test_support.cpp")
target_include_directories(tamsell_win32_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/.." "${_win_tests}")
target_compile_definitions(tamsell_win32_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tamsell_win32_tests PRIVATE tamsell_platform tamsell_core tamsell_build_settings
  GTest::gtest_main version shell32 ws2_32)
tamsell_warnings(tamsell_win32_tests)
# The tests find the child, the resource stub and the icon files beside their own executable.
add_dependencies(tamsell_win32_tests tamsell_win_test_child tamsell_win_test_installer tamsell_win_test_package
  tamsell_resource_stub)
foreach(size 16 32 48 64 128 256)
  configure_file("${PROJECT_SOURCE_DIR}/assets/icons/tamsell-${size}.png"
    "${CMAKE_CURRENT_BINARY_DIR}/icons/tamsell-${size}.png" COPYONLY)
endforeach()
# Listed when CTest runs (under Wine, in the prepared prefix), not at build time.
gtest_discover_tests(tamsell_win32_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
