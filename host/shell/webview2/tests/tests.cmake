# The Windows program itself, started for real under Wine (tests/ci/22-windows-program.sh runs it
# with a display; without one it is skipped).
add_executable(tamsell_windows_program_tests "${CMAKE_CURRENT_LIST_DIR}/missing_runtime_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/instance_window_test.cpp")
target_compile_definitions(tamsell_windows_program_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_include_directories(tamsell_windows_program_tests PRIVATE "${PROJECT_SOURCE_DIR}/host")
target_link_libraries(tamsell_windows_program_tests PRIVATE tamsell_platform GTest::gtest_main user32)
set_target_properties(tamsell_windows_program_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/host")
add_dependencies(tamsell_windows_program_tests tamsell_windows)
tamsell_warnings(tamsell_windows_program_tests)
add_test(NAME tamsell_windows_program_tests COMMAND tamsell_windows_program_tests)
set_tests_properties(tamsell_windows_program_tests PROPERTIES TIMEOUT 180 LABELS display)

# The shell's own window logic against stand-ins: the tray's restore after Explorer restarts
# (a stand-in notification area), the browser keys refused in the accelerator-key event. Needs a display like the program's tests.
add_executable(tamsell_windows_shell_tests "${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/accelerator_keys_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../accelerator_keys.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../tray.cpp" "${CMAKE_CURRENT_LIST_DIR}/../main_window.cpp")
target_compile_definitions(tamsell_windows_shell_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_include_directories(tamsell_windows_shell_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/.."
  "${PROJECT_SOURCE_DIR}/host")
target_link_libraries(tamsell_windows_shell_tests PRIVATE tamsell_core tamsell_platform tamsell_shell_common GTest::gtest_main
  shell32 user32 gdi32)
set_target_properties(tamsell_windows_shell_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/host")
tamsell_warnings(tamsell_windows_shell_tests)
add_test(NAME tamsell_windows_shell_tests COMMAND tamsell_windows_shell_tests)
set_tests_properties(tamsell_windows_shell_tests PROPERTIES TIMEOUT 120 LABELS display)

# The shell's own rules for the web view (app_page.h) against a stand-in view, with a real host
# and its update service over a stand-in HTTPS client. No window: runs in every Wine run.
add_executable(tamsell_windows_page_tests "${CMAKE_CURRENT_LIST_DIR}/app_page_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/../app_page.cpp" "${CMAKE_CURRENT_LIST_DIR}/../accelerator_keys.cpp"
  "${PROJECT_SOURCE_DIR}/host/core/tests/test_support.cpp")
target_compile_definitions(tamsell_windows_page_tests PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_include_directories(tamsell_windows_page_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/.."
  "${PROJECT_SOURCE_DIR}/host/core/tests")
target_link_libraries(tamsell_windows_page_tests PRIVATE tamsell_core tamsell_platform tamsell_shell_common
  tamsell_windows_front_end tamsell_build_settings GTest::gtest_main user32)
set_target_properties(tamsell_windows_page_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/host")
tamsell_warnings(tamsell_windows_page_tests)
add_test(NAME tamsell_windows_page_tests COMMAND tamsell_windows_page_tests)
set_tests_properties(tamsell_windows_page_tests PROPERTIES TIMEOUT 120)
