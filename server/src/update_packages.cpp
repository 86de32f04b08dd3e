// Packages of the releases: the files that scripts/release put into <releases_dir>/packages,
// served under /updates/packages/<name> for the program's update service to download.
#include "api_handlers.h"
#include "error.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) throw internal_error("the update package " + file.string() + " cannot be read");
  Response response;
  response.status = 200;
  response.body = std::move(bytes).str();
  response.set("Content-Type", "application/octet-stream");
  response.set("Cache-Control", "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace tamsell::server
