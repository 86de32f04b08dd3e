#pragma once
// The update service: check the manifest, download and verify the package, start it as the
// installer, release handles. Blocking calls; the host runs check and download on worker
// threads, so every method may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/update/manifest.h"
#include "core/update/minisign.h"
#include "platform/platform.h"
#include "platform/update_platform.h"

namespace tamsell::update {

struct UpdateSettings {
  std::string endpoint;            // https URL of the manifest
  std::string public_key_setting;  // Base64 of the minisign public-key file
  std::string running_version;
  UpdateTarget target;
  // A distribution package's build: the package manager updates it, and the check answers
  // that outcome without asking the manifest.
  bool from_package_manager = false;
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  std::size_t max_package_bytes = std::size_t{512} << 20;
  std::chrono::milliseconds download_timeout{std::chrono::minutes(30)};
};

// What the platform lends the service; each must outlive it.
struct UpdatePorts {
  platform::HttpsClient& https;
  platform::SignatureCrypto& crypto;
  platform::PackageLauncher& launcher;
};

using HandleId = std::uint64_t;

class UpdateService {
 public:
  UpdateService(UpdateSettings settings, UpdatePorts ports);

  // No update (std::nullopt) or the handle record: {handle, current_version, version, date,
  // notes, raw_json}; in a distribution package's build {updates_from: "package-manager"},
  // with no request made. An Error when the request, the answer or the manifest fails.
  platform::Result<std::optional<nlohmann::json>> check(std::chrono::milliseconds timeout);
  // Downloads the handle's package and keeps it only when its signature verifies and names the
  // offered version, this build's target and a version newer than the running one.
  platform::Result<void> download(HandleId handle);
  // Starts the verified package of the handle as the installer. The caller ends the program.
  platform::Result<void> install(HandleId handle);
  // Forgets the handle and its bytes; false when there was no such handle.
  bool release(HandleId handle);
  // Abandons requests in flight (the program is ending).
  void cancel() { cancelled_.store(true); }

 private:
  struct Pending {
    PackageEntry package;
    std::string version;  // as the manifest offered it
    bool downloading = false;
    std::optional<platform::Bytes> verified;
  };

  // The signature over `bytes` and what it says of the release.
  platform::Result<void> verify_release(const PackageEntry& package, const std::string& offered_version,
                                        const platform::Bytes& bytes);

  UpdateSettings settings_;
  UpdatePorts ports_;
  platform::Result<MinisignPublicKey> key_;
  std::optional<SemVer> running_;
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::map<HandleId, Pending> handles_;
  HandleId next_handle_ = 1;
};

}  // namespace tamsell::update
