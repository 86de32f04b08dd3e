// Packages of the releases: the files that scripts/release put into <releases_dir>/packages,
// served under /updates/packages/<name> for the program's update service to download.
#include "api_handlers.h"
#include "error.h"

#include <algorithm>
#include <filesystem>

namespace tamsell::server {

namespace {
constexpr const char* package_not_found = "Такого пакета нет.";

// Names the release process gives: letters, digits, ".", "_", "-", not starting with a dot.
// Anything else (a decoded "/", "..") never reaches the file system.
bool plain_file_name(const std::string& name) {
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}
}  // namespace

Response handlers::update_package(Services& s, const Call& call) {
  const std::string& name = call.params.at(0);
  if (s.config.releases_dir.empty() || !plain_file_name(name)) throw Error(404, package_not_found);
  const std::filesystem::path file = std::filesystem::path(s.config.releases_dir) / "packages" / name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw Error(404, package_not_found);
  // Sent from disk by the network layer; the slot is held until the last byte is out.
  auto slot = s.downloads.take(call.source);
  if (!slot) throw Error(429, "Слишком много загрузок одновременно. Дождитесь окончания начатых.", 30);
  Response response;
  response.status = 200;
  response.file = file.string();
  response.hold = std::move(slot);
  response.set("Content-Type", "application/octet-stream");
  response.set("Cache-Control", "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace tamsell::server
