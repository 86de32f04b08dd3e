#include "core/vault/session_vault.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace tamsell {
namespace {

using platform::Error;
using platform::Result;

// One text for both directions: the page never learns which side of the protection failed.
constexpr char kProtectionFailed[] = "Windows could not protect the session token";
constexpr char kNotRegularFile[] = "saved session is not a regular file";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A name of its own for every save, "session.<process>-<n>.tmp": two writers sharing one
// temporary name rename each other's file away ("No such file or directory").
std::filesystem::path temporary_beside(const std::filesystem::path& file, std::uint32_t process_id) {
  static std::atomic<std::uint64_t> saves{0};
  const std::string name = file.stem().string() + "." + std::to_string(process_id) + "-" +
                           std::to_string(saves.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
  return file.parent_path() / name;
}

}  // namespace

Result<std::filesystem::path> SessionVault::session_file_path() {
  auto folder = platform_.app_data_dir();
  if (!folder) return folder.error();
  return folder.value() / "session.dpapi";
}

Result<void> SessionVault::save(std::string_view token) {
  if (token.empty() || token.size() > kMaxSessionTokenBytes) return Error{"invalid session token"};

  auto sealed = platform_.protect(as_bytes(token));
  if (!sealed) return Error{kProtectionFailed};

  auto file = session_file_path();
  if (!file) return file.error();
  const std::filesystem::path folder = file.value().parent_path();
  if (folder.empty()) return Error{"invalid data path"};

  if (auto made = platform_.create_directories(folder); !made) return made.error();
  // Written beside the real file and renamed over it, so a reader (or a crash) never sees a
  // half-written session and a failed save leaves the old one in place.
  const std::filesystem::path temporary = temporary_beside(file.value(), platform_.current_process_id());
  auto saved = platform_.write_file(temporary, sealed.value());
  if (saved) saved = platform_.replace_file(temporary, file.value());
  // A save that failed leaves nothing behind: its temporary file would never be used again.
  if (!saved) (void)platform_.remove_file(temporary);
  return saved;
}

Result<std::optional<std::string>> SessionVault::load() {
  auto file = session_file_path();
  if (!file) return file.error();

  auto sealed = platform_.read_file(file.value());
  if (!sealed) {
    if (sealed.error().not_found) return std::optional<std::string>{};
    // Left in place: it is not ours to delete, and a later save renames over it.
    if (sealed.error().not_regular) return Error{kNotRegularFile};
    return sealed.error();
  }
  auto plain = platform_.unprotect(sealed.value());
  if (!plain) return Error{kProtectionFailed};

  std::string token(plain.value().begin(), plain.value().end());
  if (!is_valid_utf8(token)) return Error{"saved session is invalid"};
  return std::optional<std::string>{std::move(token)};
}

Result<void> SessionVault::clear() {
  auto file = session_file_path();
  if (!file) return file.error();
  auto removed = platform_.remove_file(file.value());
  if (!removed && !removed.error().not_found) return removed.error();
  return {};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = lead & 0x07u;
    } else {
      return false;
    }
    if (bytes.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace tamsell
