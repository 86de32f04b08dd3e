#include "core/update/signed_release.h"

#include <algorithm>
#include <vector>

namespace tamsell::update {
namespace {

using platform::Error;
using platform::Result;

constexpr std::string_view kProduct = "tamsell";

std::vector<std::string_view> fields_of(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t space = text.find(' ');
    fields.push_back(text.substr(0, space));
    if (space == std::string_view::npos) return fields;
    text.remove_prefix(space + 1);
  }
}

}  // namespace

Result<SignedRelease> parse_signed_release(std::string_view trusted_comment) {
  const auto fields = fields_of(trusted_comment);
  const bool shaped = fields.size() == 3 && fields[0] == kProduct && !fields[2].empty() &&
                      parse_semver(fields[1]).has_value();
  if (!shaped)
    return Error{"the package's signature names no release (trusted comment \"" +
                 std::string(trusted_comment) + "\")"};
  return SignedRelease{std::string(fields[1]), std::string(fields[2])};
}

Result<void> check_signed_release(const SignedRelease& signed_for, std::string_view offered_version,
                                  std::span<const std::string> targets, const SemVer& running,
                                  std::string_view running_text) {
  // The exact text: build metadata plays no part in precedence, but a package signed as
  // "1.0.0+a" is still not the one offered as "1.0.0+b".
  if (signed_for.version != offered_version)
    return Error{"the package is signed for version " + signed_for.version + ", the manifest offers " +
                 std::string(offered_version)};
  if (std::find(targets.begin(), targets.end(), signed_for.target) == targets.end())
    return Error{"the package is signed for " + signed_for.target + ", not for this build"};
  const auto version = parse_semver(signed_for.version);
  if (!version || compare(*version, running) != std::strong_ordering::greater)
    return Error{"the package's version " + signed_for.version + " is not newer than the running " +
                 std::string(running_text)};
  return {};
}

}  // namespace tamsell::update
