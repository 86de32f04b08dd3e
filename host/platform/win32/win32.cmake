# Included by host/platform/CMakeLists.txt for the Windows build, after tamsell_platform exists.
# Adds the Windows resources (version, icon, manifest), a small GUI executable carrying them,
# and the tests that run the Win32 code for real under Wine.
include("${CMAKE_CURRENT_LIST_DIR}/resources/resources.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake")
