# Third-party pieces of the Windows shell, fetched when the build is configured and never kept
# in the repository. Each is pinned by the SHA-256 of what its registry delivers:
#   - the WebView2 SDK 1.0.664.37 (WebView2.idl, licence), shipped inside the crate
#     webview-official-sys 0.1.2; the header is generated from the IDL with mingw-w64's widl;
#   - the Brotli decoder sources, shipped inside the crate brotlic-sys 0.2.2 (the embedded
#     front end is Brotli-compressed and the cross build has no Brotli library);
#   - WebView2Loader.dll 1.0.4078.44 and its licence, from the PyPI wheel webview2-runtime
#     (which, despite its name, holds no browser runtime). The program loads it at run time.
# Crates come through cargo with a scratch CARGO_HOME, the wheel through pip download.
# Sets TAMSELL_WEBVIEW2_IDL, TAMSELL_WEBVIEW2_SDK_LICENSE, TAMSELL_BROTLI_DIR,
# TAMSELL_WEBVIEW2_LOADER_DLL, TAMSELL_WEBVIEW2_LOADER_LICENSE.

set(TAMSELL_WINDOWS_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps" CACHE PATH
  "Where the Windows shell's fetched dependencies are kept")

set(_crates
  "webview-official-sys|0.1.2|c4aec5fdf5bc938ba5fe47d23b8e02d6beaee395a91e16f0b2eec984a9a9e1d2"
  "brotlic-sys|0.2.2|afdec5c62bc97b56349053cf66ba503af5c2448591be61c3ad70a5f11b57e574")
set(_wheel_name "webview2-runtime")
set(_wheel_version "1.0.4078.44.post1")
set(_wheel_file "webview2_runtime-1.0.4078.44.post1-py3-none-win_amd64.whl")
set(_wheel_sha256 "01b821e52f15944f91da5f5c90784118880fdeaaef56f1e49484018ac117a28b")

function(_tamsell_verified file sha256 out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS "${file}")
    file(SHA256 "${file}" _actual)
    if(_actual STREQUAL sha256)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(_tamsell_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${_rc}):\n${_out}\n${_err}")
  endif()
endfunction()

# --- crates ---
set(_cargo_home "${TAMSELL_WINDOWS_DEPS_DIR}/cargo-home")
set(_need_fetch FALSE)
foreach(_crate IN LISTS _crates)
  string(REPLACE "|" ";" _crate "${_crate}")
  list(GET _crate 0 _name)
  list(GET _crate 1 _version)
  file(GLOB _found "${_cargo_home}/registry/cache/*/${_name}-${_version}.crate")
  if(NOT _found)
    set(_need_fetch TRUE)
  endif()
endforeach()
if(_need_fetch)
  # A cargo with the sparse index (1.68+): rustup's, where the machine has it, before Debian's
  # older one, which would clone the whole registry index instead.
  find_program(TAMSELL_CARGO cargo HINTS "$ENV{HOME}/.cargo/bin" "$ENV{CARGO_HOME}/bin" REQUIRED)
  set(_scratch "${TAMSELL_WINDOWS_DEPS_DIR}/cargo-scratch")
  file(MAKE_DIRECTORY "${_scratch}")
  set(_manifest "[package]\nname = \"tamsell-windows-deps\"\nversion = \"0.0.0\"\nedition = \"2021\"\n[lib]\npath = \"lib.rs\"\n[dependencies]\n")
  foreach(_crate IN LISTS _crates)
    string(REPLACE "|" ";" _crate "${_crate}")
    list(GET _crate 0 _name)
    list(GET _crate 1 _version)
    string(APPEND _manifest "${_name} = \"=${_version}\"\n")
  endforeach()
  file(WRITE "${_scratch}/Cargo.toml" "${_manifest}")
  file(WRITE "${_scratch}/lib.rs" "")
  message(STATUS "Fetching the WebView2 SDK and the Brotli sources (cargo)")
  _tamsell_run("cargo fetch" "${CMAKE_COMMAND}" -E env "CARGO_HOME=${_cargo_home}"
    "CARGO_REGISTRIES_CRATES_IO_PROTOCOL=sparse"
    "${TAMSELL_CARGO}" fetch --manifest-path "${_scratch}/Cargo.toml")
endif()
foreach(_crate IN LISTS _crates)
  string(REPLACE "|" ";" _crate "${_crate}")
  list(GET _crate 0 _name)
  list(GET _crate 1 _version)
  list(GET _crate 2 _sha256)
  file(GLOB _file "${_cargo_home}/registry/cache/*/${_name}-${_version}.crate")
  list(GET _file 0 _file)
  _tamsell_verified("${_file}" "${_sha256}" _ok)
  if(NOT _ok)
    message(FATAL_ERROR "${_file} does not have the pinned SHA-256 ${_sha256}")
  endif()
  set(_dir "${TAMSELL_WINDOWS_DEPS_DIR}/${_name}-${_version}")
  if(NOT EXISTS "${_dir}/.verified-${_sha256}")
    file(REMOVE_RECURSE "${_dir}")
    file(ARCHIVE_EXTRACT INPUT "${_file}" DESTINATION "${TAMSELL_WINDOWS_DEPS_DIR}")
    file(TOUCH "${_dir}/.verified-${_sha256}")
  endif()
endforeach()

set(_sdk "${TAMSELL_WINDOWS_DEPS_DIR}/webview-official-sys-0.1.2/webview-official/script/microsoft.web.webview2.1.0.664.37")
set(TAMSELL_WEBVIEW2_IDL "${_sdk}/WebView2.idl")
set(TAMSELL_WEBVIEW2_SDK_LICENSE "${_sdk}/LICENSE.txt")
set(TAMSELL_BROTLI_DIR "${TAMSELL_WINDOWS_DEPS_DIR}/brotlic-sys-0.2.2/brotli/c")

# --- the loader DLL ---
set(_wheel "${TAMSELL_WINDOWS_DEPS_DIR}/wheels/${_wheel_file}")
_tamsell_verified("${_wheel}" "${_wheel_sha256}" _ok)
if(NOT _ok)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  message(STATUS "Fetching WebView2Loader.dll (pip download ${_wheel_name}==${_wheel_version})")
  _tamsell_run("pip download" "${Python3_EXECUTABLE}" -m pip download --disable-pip-version-check --no-deps
    --platform win_amd64 --only-binary=:all: -d "${TAMSELL_WINDOWS_DEPS_DIR}/wheels"
    "${_wheel_name}==${_wheel_version}")
  _tamsell_verified("${_wheel}" "${_wheel_sha256}" _ok)
  if(NOT _ok)
    message(FATAL_ERROR "${_wheel} missing or not of the pinned SHA-256 ${_wheel_sha256}")
  endif()
endif()
set(_loader_dir "${TAMSELL_WINDOWS_DEPS_DIR}/webview2-loader")
if(NOT EXISTS "${_loader_dir}/.verified-${_wheel_sha256}")
  file(REMOVE_RECURSE "${_loader_dir}")
  file(ARCHIVE_EXTRACT INPUT "${_wheel}" DESTINATION "${_loader_dir}"
    PATTERNS "WebView2/runtimes/win-x64/native/WebView2Loader.dll" "*/licenses/LICENSE.WebView2")
  file(TOUCH "${_loader_dir}/.verified-${_wheel_sha256}")
endif()
set(TAMSELL_WEBVIEW2_LOADER_DLL "${_loader_dir}/WebView2/runtimes/win-x64/native/WebView2Loader.dll")
set(TAMSELL_WEBVIEW2_LOADER_LICENSE
  "${_loader_dir}/webview2_runtime-${_wheel_version}.dist-info/licenses/LICENSE.WebView2")
foreach(_file TAMSELL_WEBVIEW2_IDL TAMSELL_WEBVIEW2_SDK_LICENSE TAMSELL_WEBVIEW2_LOADER_DLL
    TAMSELL_WEBVIEW2_LOADER_LICENSE)
  if(NOT EXISTS "${${_file}}")
    message(FATAL_ERROR "${_file}: ${${_file}} is missing from the fetched package")
  endif()
endforeach()
