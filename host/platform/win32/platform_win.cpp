// Data protection, folders and system calls of the Win32 platform.

#include "platform_win.h"

#include <windows.h>
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "tamsell/build_settings.h"
#include "text_win.h"

namespace tamsell::platform::win {
namespace {

// DPAPI for the current user: no description, no entropy, no prompt; the caller owns the
// output only after copying it out of the LocalAlloc'ed blob. Unprotected plain text is
// wiped before the blob goes back to the heap.
enum class Direction { protect, unprotect };

Result<Bytes> run_dpapi(Direction direction, std::span<const std::uint8_t> input) {
  DATA_BLOB in{static_cast<DWORD>(input.size()), const_cast<BYTE*>(input.data())};
  DATA_BLOB out{};
  if (input.size() > MAXDWORD) return Error{error_text(ERROR_INVALID_PARAMETER)};
  const BOOL ok =
      direction == Direction::protect
          ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
          : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  if (!ok) return last_error();
  Bytes result(out.pbData, out.pbData + out.cbData);
  if (direction == Direction::unprotect) SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return result;
}

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

Result<Bytes> WinPlatform::protect(std::span<const std::uint8_t> plain) {
  return run_dpapi(Direction::protect, plain);
}

Result<Bytes> WinPlatform::unprotect(std::span<const std::uint8_t> sealed) {
  return run_dpapi(Direction::unprotect, sealed);
}

Result<std::filesystem::path> WinPlatform::app_data_dir() {
  if (options_.app_data_dir) return *options_.app_data_dir;
  wchar_t* roaming = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
  if (FAILED(hr)) {
    CoTaskMemFree(roaming);
    return Error{error_text(static_cast<DWORD>(hr))};
  }
  std::filesystem::path dir(roaming);
  CoTaskMemFree(roaming);
  return dir / widen(build::kIdentifier);
}

Result<std::filesystem::path> WinPlatform::resource_dir() {
  if (options_.resource_dir) return *options_.resource_dir;
  // The module path can exceed MAX_PATH; grow until it fits (the call truncates silently).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return last_error();
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    if (buffer.size() >= 32768) return Error{error_text(ERROR_INSUFFICIENT_BUFFER)};
    buffer.resize(buffer.size() * 2);
  }
}

std::uint32_t WinPlatform::current_process_id() { return GetCurrentProcessId(); }

void WinPlatform::set_system_required(bool required) {
  // Only the system is kept awake; the display may still turn off during a call.
  SetThreadExecutionState(required ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
}

WindowsVersion WinPlatform::windows_version() {
  // RtlGetVersion, unlike GetVersionEx, reports the true version whatever the manifest says.
  // It is looked up at run time because it is not part of the documented import libraries.
  static_assert(sizeof(OSVERSIONINFOW) == 276);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  if (proc != nullptr) {
    // Through void(*)() so the compiler accepts the cast between function pointer types.
    const auto rtl_get_version = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(proc));
    rtl_get_version(&info);  // its status is of no use: the record stays zeroed on failure
  }
  return WindowsVersion{info.dwMajorVersion, info.dwBuildNumber};
}

}  // namespace tamsell::platform::win

namespace tamsell::platform {
std::unique_ptr<Platform> make_platform(PlatformOptions options) {
  return std::make_unique<win::WinPlatform>(std::move(options));
}
}  // namespace tamsell::platform
