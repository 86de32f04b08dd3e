#include "core/update/manifest.h"

#include <utility>

namespace tamsell::update {
namespace {

using nlohmann::json;
using platform::Error;
using platform::Result;

// A member that may be absent (or null) but is a string when present.
Result<std::optional<std::string>> optional_text(const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return Error{std::string("the update manifest's ") + name + " is not a string"};
  return std::optional<std::string>(found->get<std::string>());
}

Result<PackageEntry> entry_from(const json& object, const std::string& where,
                                std::vector<std::string> signed_targets) {
  const auto url = object.find("url");
  const auto signature = object.find("signature");
  if (url == object.end() || !url->is_string() || url->get_ref<const std::string&>().empty())
    return Error{"the update manifest has no package url for " + where};
  if (signature == object.end() || !signature->is_string() ||
      signature->get_ref<const std::string&>().empty())
    return Error{"the update manifest has no signature for " + where};
  return PackageEntry{url->get<std::string>(), signature->get<std::string>(), std::move(signed_targets)};
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view body) {
  json raw = json::parse(body, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) return Error{"the update manifest is not a JSON object"};
  const auto version = raw.find("version");
  if (version == raw.end() || !version->is_string()) return Error{"the update manifest has no version"};
  Manifest manifest;
  manifest.version = version->get<std::string>();
  auto parsed = parse_semver(manifest.version);
  if (!parsed) return Error{"the update manifest's version is not a semantic version: " + manifest.version};
  manifest.parsed_version = std::move(*parsed);
  auto notes = optional_text(raw, "notes");
  if (!notes) return notes.error();
  auto pub_date = optional_text(raw, "pub_date");
  if (!pub_date) return pub_date.error();
  manifest.notes = std::move(notes.value());
  manifest.pub_date = std::move(pub_date.value());
  if (const auto platforms = raw.find("platforms"); platforms != raw.end() && !platforms->is_object())
    return Error{"the update manifest's platforms is not an object"};
  manifest.raw = std::move(raw);
  return manifest;
}

Result<PackageEntry> package_for(const Manifest& manifest, const UpdateTarget& target) {
  std::vector<std::string> keys;
  if (!target.installer_kind.empty()) keys.push_back(target.key + "-" + target.installer_kind);
  keys.push_back(target.key);
  const auto platforms = manifest.raw.find("platforms");
  if (platforms == manifest.raw.end()) return entry_from(manifest.raw, "every target", keys);
  for (const std::string& key : keys) {
    const auto entry = platforms->find(key);
    if (entry == platforms->end()) continue;
    if (!entry->is_object()) return Error{"the update manifest's entry " + key + " is not an object"};
    return entry_from(*entry, key, {key});
  }
  return Error{"the update manifest offers no package for " + target.key};
}

}  // namespace tamsell::update
