#pragma once
// The WebView2 runtime installed on the system, reached through WebView2Loader.dll, which
// ships beside the program and is loaded from there at run time (never from the search path).

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <string>

namespace tamsell::shell::webview2 {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

struct Runtime {
  CreateEnvironmentFn create_environment = nullptr;
  std::wstring version;  // of the installed runtime, e.g. "120.0.2210.91"
};

// Loads the loader and asks it for the installed runtime. S_OK fills `runtime`; otherwise the
// failure (a missing loader or runtime is HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).
HRESULT find_runtime(Runtime& runtime);

// Web storage and the runtime's caches: LocalAppData\ru.hollowbright.tamsell (the saved sign-in
// lives apart, in the roaming folder). Created if missing.
std::filesystem::path user_data_folder();

// Tells the user, in a message box, that the WebView2 runtime is missing or broken and what
// to install. Returns when the box is closed.
void report_missing_runtime(HRESULT code);
std::wstring missing_runtime_text(HRESULT code);

}  // namespace tamsell::shell::webview2
