#include "core/update/semver.h"

#include <algorithm>
#include <charconv>

namespace tamsell::update {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Leading zeros are refused when parsing, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : split(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view core = text;
  SemVer version;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part) || (is_digits(part) && !number(part))) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  const auto major = number(numbers[0]);
  const auto minor = number(numbers[1]);
  const auto patch = number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; std::is_neq(order)) return order;
  if (auto order = a.minor <=> b.minor; std::is_neq(order)) return order;
  if (auto order = a.patch <=> b.patch; std::is_neq(order)) return order;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i)
    if (auto order = compare_identifiers(a.prerelease[i], b.prerelease[i]); std::is_neq(order)) return order;
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace tamsell::update
