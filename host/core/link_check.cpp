#include "core/link_check.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tamsell {
namespace {

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char want, char got) {
    return want == std::tolower(static_cast<unsigned char>(got));
  });
}

}  // namespace

bool is_web_link(std::string_view url) {
  if (url.empty() || url.size() > kMaxLinkBytes) return false;
  // Printable ASCII only: no blank, no control character, no byte of an unencoded letter.
  if (!std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7f; })) return false;
  std::string_view rest;
  for (std::string_view scheme : std::array<std::string_view, 2>{"https://", "http://"}) {
    if (starts_with_scheme(url, scheme)) {
      rest = url.substr(scheme.size());
      break;
    }
  }
  if (rest.empty()) return false;
  // The host: what comes before the path, query or fragment. A backslash would be read as a
  // slash by some handlers and not by others.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('\\') != std::string_view::npos || rest.find('\\') != std::string_view::npos)
    return false;
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host.front() != ':';
}

}  // namespace tamsell
