// Starts a downloaded package through the shell's open operation: an executable installer
// directly, an MSI package through msiexec, each with the argument that marks an update run.
// Anything else is refused before a file is written: the shell would open a mislabelled file
// with whatever program its real content is associated with.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <utility>

#include "platform/update_platform.h"
#include "platform/win32/handle_win.h"
#include "platform/win32/text_win.h"

namespace tamsell::platform {
namespace {

Result<std::filesystem::path> system_temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return win::last_error();
  return std::filesystem::path(std::wstring(buffer, length));
}

// An MSI package is an OLE compound file; a Windows program starts with the DOS header "MZ".
bool looks_like(std::span<const std::uint8_t> bytes, PackageKind kind) {
  static constexpr std::array<std::uint8_t, 2> kDosHeader{'M', 'Z'};
  const auto starts_with = [&](const auto& magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  };
  return kind == PackageKind::msi_package ? starts_with(kMsiPackageMagic) : starts_with(kDosHeader);
}

// A file of its own (CREATE_NEW), written whole; removed again when writing fails.
Result<std::filesystem::path> write_package(const std::filesystem::path& dir,
                                            std::span<const std::uint8_t> bytes, const wchar_t* extension) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"tamsell-update-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++) + extension;
  const std::filesystem::path file = dir / name;
  HANDLE raw =
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return win::last_error();
  Result<void> written;
  {
    win::UniqueHandle handle(raw);
    std::size_t done = 0;
    while (done < bytes.size() && written) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      DWORD wrote = 0;
      if (!WriteFile(handle.get(), bytes.data() + done, chunk, &wrote, nullptr)) written = win::last_error();
      done += wrote;
    }
  }
  if (!written) {
    DeleteFileW(file.c_str());
    return written.error();
  }
  return file;
}

class WinPackageLauncher final : public PackageLauncher {
 public:
  explicit WinPackageLauncher(LauncherOptions options) : options_(std::move(options)) {}

  Result<void> start_installer(std::span<const std::uint8_t> bytes, PackageKind kind) override {
    if (!looks_like(bytes, kind))
      return Error{kind == PackageKind::msi_package
                       ? "the update package is not an MSI package"
                       : "the update package is neither an MSI package nor a Windows program"};
    std::filesystem::path dir;
    if (options_.temp_dir) {
      dir = *options_.temp_dir;
    } else {
      auto temp = system_temp_dir();
      if (!temp) return temp.error();
      dir = temp.value();
    }
    const bool msi = kind == PackageKind::msi_package;
    auto file = write_package(dir, bytes, msi ? L".msi" : L".exe");
    if (!file) return file.error();

    const std::wstring update_argument = win::widen(kUpdateRunArgument);
    std::wstring program = file.value().wstring();
    std::wstring parameters = update_argument;
    if (msi) {
      parameters = L"/i \"" + program + L"\" /passive TAMSELL_UPDATE=1";
      program = L"msiexec.exe";
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
      const DWORD code = GetLastError();
      DeleteFileW(file.value().c_str());
      return win::error_from(code);
    }
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    return {};
  }

 private:
  LauncherOptions options_;
};

}  // namespace

std::unique_ptr<PackageLauncher> make_package_launcher(LauncherOptions options) {
  return std::make_unique<WinPackageLauncher>(std::move(options));
}

}  // namespace tamsell::platform
