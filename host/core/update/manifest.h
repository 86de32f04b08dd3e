#pragma once
// The update manifest at the service's "/updates/latest.json" and the choice of the package
// for the running build.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/update/semver.h"
#include "platform/platform.h"

namespace tamsell::update {

// The running build: its target key ("linux-x86_64", "windows-x86_64") and the kind of
// installer that packaged it ("nsis"; empty when none is recorded).
struct UpdateTarget {
  std::string key;
  std::string installer_kind;
};

struct PackageEntry {
  std::string url;
  std::string signature;  // Base64 of the .minisig file
  // The target keys the package's signature may name: the key of the `platforms` entry it
  // came from, or, for the top-level package, either key of the running build.
  std::vector<std::string> signed_targets;
};

struct Manifest {
  std::string version;
  SemVer parsed_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::json raw;
};

// An Error when `body` is not a manifest: not a JSON object, `version` missing or not a
// semantic version, or `notes`/`pub_date`/`platforms` present with the wrong type.
platform::Result<Manifest> parse_manifest(std::string_view body);

// The package of this target: in `platforms` the key with the installer kind appended
// ("windows-x86_64-nsis") first, then the plain key; without `platforms` the top-level
// `url` and `signature`. An Error when nothing fits or the entry lacks either text.
platform::Result<PackageEntry> package_for(const Manifest& manifest, const UpdateTarget& target);

}  // namespace tamsell::update
