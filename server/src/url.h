#pragma once
// Request targets as the client builds them: identifiers are percent-encoded path segments
// or query values (a "/" inside an id arrives as "%2F" and must stay inside its segment).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsell::server::url {

struct Target {
  std::string path;                          // raw, still encoded
  std::vector<std::string> segments;         // decoded, one per "/"-separated part after the first "/"
  std::map<std::string, std::string> query;  // decoded; a repeated name keeps its first value
};

// Nothing when an escape is malformed or decodes to a NUL byte or invalid UTF-8.
std::optional<std::string> percent_decode(std::string_view text);
std::optional<Target> parse_target(std::string_view target);

bool valid_utf8(std::string_view text);

}  // namespace tamsell::server::url
