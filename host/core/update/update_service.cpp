#include "core/update/update_service.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/update/signed_release.h"

namespace tamsell::update {
namespace {

using nlohmann::json;
using platform::Error;
using platform::Result;

std::string body_text(const platform::Bytes& body) { return {body.begin(), body.end()}; }

// An MSI package is an OLE compound file; everything else is started as an executable.
platform::PackageKind kind_of(const platform::Bytes& bytes) {
  const auto& magic = platform::kMsiPackageMagic;
  const bool compound = bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
  return compound ? platform::PackageKind::msi_package : platform::PackageKind::executable;
}

Error unknown_handle(HandleId handle) { return Error{"no update handle " + std::to_string(handle)}; }

}  // namespace

UpdateService::UpdateService(UpdateSettings settings, UpdatePorts ports)
    : settings_(std::move(settings)),
      ports_(ports),
      key_(parse_public_key_setting(settings_.public_key_setting)),
      running_(parse_semver(settings_.running_version)) {}

Result<std::optional<json>> UpdateService::check(std::chrono::milliseconds timeout) {
  // The manifest's packages would replace files the package manager owns; a packaged program
  // does not even ask for it.
  if (settings_.from_package_manager) return std::optional<json>(json{{"updates_from", "package-manager"}});
  if (!running_) return Error{"the running version is not a semantic version: " + settings_.running_version};
  platform::HttpsRequest request;
  request.url = settings_.endpoint;
  request.accept = "application/json";
  request.timeout = timeout;
  request.max_body_bytes = settings_.max_manifest_bytes;
  request.cancel = &cancelled_;
  auto answer = ports_.https.get(request);
  if (!answer) return answer.error();
  const int status = answer.value().status;
  if (status == 204) return std::optional<json>();
  if (status < 200 || status > 299)
    return Error{"the update endpoint answered with status " + std::to_string(status)};
  auto manifest = parse_manifest(body_text(answer.value().body));
  if (!manifest) return manifest.error();
  if (compare(manifest.value().parsed_version, *running_) != std::strong_ordering::greater)
    return std::optional<json>();
  auto package = package_for(manifest.value(), settings_.target);
  if (!package) return package.error();

  HandleId handle = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = next_handle_++;
    handles_.emplace(handle,
                     Pending{std::move(package.value()), manifest.value().version, false, std::nullopt});
  }
  const Manifest& offered = manifest.value();
  return std::optional<json>(json{{"handle", handle},
                                  {"current_version", settings_.running_version},
                                  {"version", offered.version},
                                  {"date", offered.pub_date ? json(*offered.pub_date) : json(nullptr)},
                                  {"notes", offered.notes ? json(*offered.notes) : json(nullptr)},
                                  {"raw_json", offered.raw}});
}

Result<void> UpdateService::download(HandleId handle) {
  PackageEntry package;
  std::string offered_version;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return unknown_handle(handle);
    // Without a valid built-in key nothing could ever be verified: nothing is fetched.
    if (!key_) return Error{"the update package was refused: " + key_.error().message};
    if (found->second.downloading) return Error{"the update is already being downloaded"};
    found->second.downloading = true;
    package = found->second.package;
    offered_version = found->second.version;
  }
  const auto finish = [&](std::optional<platform::Bytes> verified) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return false;  // released meanwhile
    found->second.downloading = false;
    if (verified) found->second.verified = std::move(verified);
    return true;
  };

  platform::HttpsRequest request;
  request.url = package.url;
  request.accept = "application/octet-stream";
  request.timeout = settings_.download_timeout;
  request.max_body_bytes = settings_.max_package_bytes;
  request.cancel = &cancelled_;
  auto answer = ports_.https.get(request);
  Result<void> outcome;
  if (!answer) {
    outcome = answer.error();
  } else if (answer.value().status < 200 || answer.value().status > 299) {
    outcome = Error{"the update package answered with status " + std::to_string(answer.value().status)};
  } else {
    outcome = verify_release(package, offered_version, answer.value().body);
  }
  if (!outcome) {
    finish(std::nullopt);
    return Error{"the update package was refused: " + outcome.error().message};
  }
  if (!finish(std::move(answer.value().body))) return unknown_handle(handle);
  return {};
}

Result<void> UpdateService::verify_release(const PackageEntry& package, const std::string& offered_version,
                                           const platform::Bytes& bytes) {
  auto trusted_comment = verify_minisign(ports_.crypto, key_.value(), package.signature, bytes);
  if (!trusted_comment) return trusted_comment.error();
  auto signed_for = parse_signed_release(trusted_comment.value());
  if (!signed_for) return signed_for.error();
  // check() only offers versions above the running one; a running version that does not parse
  // never gets this far.
  return check_signed_release(signed_for.value(), offered_version, package.signed_targets, *running_,
                              settings_.running_version);
}

Result<void> UpdateService::install(HandleId handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return unknown_handle(handle);
  if (!found->second.verified) return Error{"the update has not been downloaded and verified"};
  const platform::Bytes& bytes = *found->second.verified;
  return ports_.launcher.start_installer(bytes, kind_of(bytes));
}

bool UpdateService::release(HandleId handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.erase(handle) > 0;
}

}  // namespace tamsell::update
