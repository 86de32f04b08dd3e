#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsell::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  // Build metadata is parsed but plays no part in precedence.
};

// std::nullopt when `text` is not a semantic version (leading zeros, empty identifiers, a
// leading "v", blanks and the like are all refused).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first; a pre-release ranks below its release; pre-release identifiers
// compare one by one, numeric ones as numbers and below alphanumeric ones; a longer list wins
// when all before are equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace tamsell::update
