#include "engine_switches.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <vector>

namespace tamsell::shell {

namespace {

constexpr std::string_view kDisable = "--disable-features=";
constexpr std::string_view kEnable = "--enable-features=";

struct FeatureSetting {
  std::string_view list;  // kDisable or kEnable
  std::string_view feature;
};

// The audio service and the camera's capture service run in the program's own process
// instead of two helper processes of their own: each helper costs 8-10 MiB of PSS for the
// runtime every process carries (bench/party-bench.sh, 4 people: 356 -> 339 MiB), and neither
// service is what the sandbox guards against (the page's renderer stays apart).
constexpr std::array kFeatures{
    FeatureSetting{kDisable, "AudioServiceOutOfProcess"},
    FeatureSetting{kEnable, "RunVideoCaptureServiceInBrowserProcess"},
};

std::vector<std::string> split_switches(std::string_view text) {
  std::vector<std::string> switches;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) switches.push_back(word);
  return switches;
}

bool names_feature(std::string_view list, std::string_view feature) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view name = list.substr(0, comma);
    // A field-trial group or parameters may follow the name ("Name<Trial", "Name:k/v").
    name = name.substr(0, name.find_first_of("<:"));
    if (name == feature) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Whether `word` is a feature list switch (either kind) that names `feature`.
bool switch_names_feature(std::string_view word, std::string_view feature) {
  for (const std::string_view prefix : {kDisable, kEnable}) {
    if (word.starts_with(prefix) && names_feature(word.substr(prefix.size()), feature)) return true;
  }
  return false;
}

}  // namespace

std::string with_engine_features(std::string_view given) {
  std::vector<std::string> switches = split_switches(given);
  for (const FeatureSetting& setting : kFeatures) {
    const bool named = std::any_of(switches.begin(), switches.end(), [&](const std::string& s) {
      return switch_names_feature(s, setting.feature);
    });
    if (named) continue;
    // Chromium reads the last of a repeated switch: that one is extended.
    auto list = std::find_if(switches.rbegin(), switches.rend(),
                             [&](const std::string& s) { return s.starts_with(setting.list); });
    if (list == switches.rend()) {
      switches.push_back(std::string(setting.list) + std::string(setting.feature));
    } else {
      const bool empty = list->size() == setting.list.size();
      *list += (empty ? "" : ",") + std::string(setting.feature);
    }
  }
  std::string joined;
  for (const std::string& s : switches) joined += (joined.empty() ? "" : " ") + s;
  return joined;
}

}  // namespace tamsell::shell
