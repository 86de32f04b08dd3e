#include "app_origin.h"

namespace tamsell::shell {

bool AppOrigin::contains(std::string_view url) const {
  if (url.size() < origin.size() || url.compare(0, origin.size(), origin) != 0) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string AppOrigin::path_of(std::string_view url) const {
  if (!contains(url)) return {};
  std::string_view rest = url.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string("/") : std::string(rest);
}

}  // namespace tamsell::shell
