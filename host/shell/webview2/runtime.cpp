#include "runtime.h"

#include <shlobj.h>

#include <cstdio>

#include "platform/win32/text_win.h"
#include "tamsell/build_settings.h"

namespace tamsell::shell::webview2 {
namespace {

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

HRESULT find_runtime(Runtime& runtime) {
  const auto loader_path = program_folder() / L"WebView2Loader.dll";
  // The loader's own dependencies are system DLLs; only its own path is given.
  HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  // The loader stays loaded for the life of the process.
  const auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  const auto get_version = reinterpret_cast<GetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (create == nullptr || get_version == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

  LPWSTR version = nullptr;
  const HRESULT hr = get_version(nullptr, &version);
  if (FAILED(hr)) return hr;
  // Success without a version string means no runtime is installed.
  if (version == nullptr) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  runtime.version = version;
  CoTaskMemFree(version);
  runtime.create_environment = create;
  return S_OK;
}

std::filesystem::path user_data_folder() {
  PWSTR local = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
    folder = std::filesystem::path(local) / platform::win::widen(build::kIdentifier);
  }
  CoTaskMemFree(local);
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  return folder;
}

std::wstring missing_runtime_text(HRESULT code) {
  wchar_t hex[16];
  std::swprintf(hex, sizeof hex / sizeof hex[0], L"0x%08lX", static_cast<unsigned long>(code));
  return std::wstring(
             L"Для работы Tamsell нужен компонент Microsoft Edge WebView2 Runtime, "
             L"но на этом компьютере его нет или он повреждён.\n\n"
             L"Установите WebView2 Runtime с сайта Microsoft: "
             L"https://go.microsoft.com/fwlink/p/?LinkId=2124703\n"
             L"и запустите Tamsell снова.\n\nКод ошибки: ") +
         hex;
}

void report_missing_runtime(HRESULT code) {
  MessageBoxW(nullptr, missing_runtime_text(code).c_str(), L"Tamsell",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace tamsell::shell::webview2
