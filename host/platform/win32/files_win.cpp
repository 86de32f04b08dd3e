// File operations of the Win32 platform, straight on the Win32 API so that every failure
// carries the system's own message for the call that failed.

#include <windows.h>

#include "handle_win.h"
#include "platform_win.h"
#include "text_win.h"

namespace tamsell::platform::win {
namespace {

bool folder_exists(const std::filesystem::path& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Only a file on disk that is neither a folder nor a link (a reparse point is opened as itself,
// not followed): anything else in the saved session's place is refused, as on POSIX.
bool regular_file(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  return (info.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

Result<Bytes> WinPlatform::read_file(const std::filesystem::path& file) {
  // Sharing everything: a save that renames over the file while it is read must not fail.
  // Backup semantics let a folder be opened too, so that it is told apart as not regular
  // rather than failing with "access denied".
  UniqueHandle h(CreateFileW(
      file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr));
  if (!h) return last_error();
  if (!regular_file(h.get())) return Error{"not a regular file", false, true};
  Bytes data;
  std::uint8_t block[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), block, sizeof block, &got, nullptr)) return last_error();
    if (got == 0) return data;
    data.insert(data.end(), block, block + got);
  }
}

Result<void> WinPlatform::write_file(const std::filesystem::path& file, std::span<const std::uint8_t> data) {
  UniqueHandle h(
      CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return last_error();
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 20) ? (1u << 20) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!WriteFile(h.get(), data.data(), chunk, &written, nullptr)) return last_error();
    data = data.subspan(written);
  }
  // The file is renamed over the saved one next; its bytes must be on disk before that, or a
  // power cut could leave an empty file where the old one was.
  if (!FlushFileBuffers(h.get())) return last_error();
  return {};
}

Result<void> WinPlatform::replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // While another writer (or a reader, a virus scanner) has the target open, the replace is
  // refused for a moment with "access denied" or a sharing violation; it goes through once
  // the other side is done, so it is tried again for up to about a second.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD code = GetLastError();
    const bool busy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == 100) return error_from(code);
    Sleep(10);
  }
}

Result<void> WinPlatform::remove_file(const std::filesystem::path& file) {
  if (!DeleteFileW(file.c_str())) return last_error();
  return {};
}

Result<void> WinPlatform::create_directories(const std::filesystem::path& dir) {
  if (dir.empty() || folder_exists(dir)) return {};
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto made = create_directories(parent); !made) return made;
  }
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    // Made by someone else in the meantime: what was asked for exists.
    if (code == ERROR_ALREADY_EXISTS && folder_exists(dir)) return {};
    return error_from(code);
  }
  return {};
}

}  // namespace tamsell::platform::win
