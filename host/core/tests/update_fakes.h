#pragma once
// Stand-ins for the update service's ports: an HTTPS client answering from a table of URLs
// and a launcher that records what it was asked to start.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/update/update_operations.h"
#include "platform/update_platform.h"

namespace tamsell::test {

class FakeHttps final : public platform::HttpsClient {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string failure;  // when set, the request fails with this text
  };

  platform::Result<platform::HttpsResponse> get(const platform::HttpsRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
    const auto found = answers.find(request.url);
    if (found == answers.end()) return platform::Error{"no route to " + request.url};
    if (!found->second.failure.empty()) return platform::Error{found->second.failure};
    if (found->second.body.size() > request.max_body_bytes) return platform::Error{"answer too large"};
    return platform::HttpsResponse{found->second.status,
                                   platform::Bytes(found->second.body.begin(), found->second.body.end())};
  }

  std::mutex mutex;
  std::map<std::string, Answer> answers;
  std::vector<platform::HttpsRequest> requests;
};

class RecordingLauncher final : public platform::PackageLauncher {
 public:
  platform::Result<void> start_installer(std::span<const std::uint8_t> bytes,
                                         platform::PackageKind kind) override {
    started.emplace_back(bytes.begin(), bytes.end());
    kinds.push_back(kind);
    if (!failure.empty()) return platform::Error{failure};
    return {};
  }

  std::vector<platform::Bytes> started;
  std::vector<platform::PackageKind> kinds;
  std::string failure;
};

// A key pair, packages and signatures made by the real minisign program: at once, in `dir`,
// or — where minisign cannot run (the Windows build under Wine) — beforehand, by
// minisign_fixtures.sh into the folder named by TAMSELL_MINISIGN_FIXTURES.
// The trusted comment scripts/release writes for the release the tests offer: version 0.2.0
// for linux-x86_64 (the tests run as 0.1.0 on that target).
inline constexpr char kOfferedRelease[] = "tamsell 0.2.0 linux-x86_64";

class MinisignFixture {
 public:
  explicit MinisignFixture(std::filesystem::path dir);
  // Whether signatures can be had: the prepared folder is named, or minisign can be run here.
  static bool available();
  // Makes the key pair `name` (key files <name>.pub / <name>.sec); answers the Base64 of the
  // public-key file, the form of the built-in setting.
  std::string make_key(const std::string& name);
  // Signs `data` with key `name`: Base64 of the .minisig text. `legacy` signs the data
  // itself instead of its BLAKE2b-512 hash. From the prepared folder: the signature made
  // there over the same bytes with the same trusted comment (throws when it holds none).
  std::string sign(const std::string& name, const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = kOfferedRelease);

 private:
  static std::optional<std::filesystem::path> prepared_dir();
  std::string prepared_signature(const std::string& name, const std::string& data, bool legacy,
                                 const std::string& trusted_comment) const;

  std::filesystem::path dir_;
  std::optional<std::filesystem::path> prepared_;
  int counter_ = 0;
};

std::string base64(const std::string& bytes);

}  // namespace tamsell::test
