// tamsell-update-driver.exe: the Windows program's update parts (the core update service, the
// WinHTTP transport, libgcrypt's signature check and the shell's open operation) run as one
// command line, so that the update path can be tested under Wine, where tamsell.exe itself
// stops at the missing WebView2 runtime. A test program: it is built, never installed.
//
//   tamsell-update-driver.exe --endpoint URL --public-key KEY [--running-version VERSION]
//                             [--trust-ca PEMFILE] [--timeout-ms N]
//
// Check, download and verify, install: one line per step on standard output, the failing
// step's text on standard error. Exit status: 0 the installer was started; 1 a step failed;
// 2 the command line is wrong; 3 no update is offered.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ca_trust_win.h"
#include "core/update/update_service.h"
#include "platform/update_platform.h"
#include "tamsell/build_settings.h"

namespace {

using tamsell::platform::Error;
using tamsell::platform::Result;

constexpr int kInstallerStarted = 0;
constexpr int kStepFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoUpdate = 3;

struct Options {
  std::string endpoint;
  std::string public_key;
  std::string running_version = tamsell::build::kVersion;
  std::optional<std::string> trust_ca;
  std::chrono::milliseconds timeout{8000};
};

Result<Options> parse_options(int argc, char** argv) {
  std::map<std::string_view, std::string> values;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return Error{"no value after " + std::string(name)};
    if (name != "--endpoint" && name != "--public-key" && name != "--running-version" &&
        name != "--trust-ca" && name != "--timeout-ms")
      return Error{"unknown option " + std::string(name)};
    values[name] = argv[i + 1];
  }
  Options options;
  if (!values.contains("--endpoint") || !values.contains("--public-key"))
    return Error{"--endpoint and --public-key are required"};
  options.endpoint = values["--endpoint"];
  options.public_key = values["--public-key"];
  if (values.contains("--running-version")) options.running_version = values["--running-version"];
  if (values.contains("--trust-ca")) options.trust_ca = values["--trust-ca"];
  if (values.contains("--timeout-ms")) {
    const std::string& text = values["--timeout-ms"];
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
      return Error{"--timeout-ms takes a number of milliseconds: " + text};
    options.timeout = std::chrono::milliseconds(std::stol(text));
  }
  return options;
}

int failed(const char* step, const Error& error) {
  std::fprintf(stderr, "%s failed: %s\n", step, error.message.c_str());
  return kStepFailed;
}

int run(const Options& options) {
  std::unique_ptr<tamsell::tools::TrustedRoot> trusted;
  if (options.trust_ca) {
    auto added = tamsell::tools::TrustedRoot::add(*options.trust_ca);
    if (!added) return failed("trust", added.error());
    trusted = std::move(added.value());
  }

  tamsell::update::UpdateSettings settings;
  settings.endpoint = options.endpoint;
  settings.public_key_setting = options.public_key;
  settings.running_version = options.running_version;
  settings.target = {tamsell::build::kUpdateTarget, tamsell::build::kInstallerKind};
  settings.download_timeout = std::chrono::minutes(2);
  const auto https = tamsell::platform::make_https_client();
  const auto crypto = tamsell::platform::make_signature_crypto();
  const auto launcher = tamsell::platform::make_package_launcher();
  tamsell::update::UpdateService service(settings, {*https, *crypto, *launcher});

  auto offered = service.check(options.timeout);
  if (!offered) return failed("check", offered.error());
  if (!offered.value()) {
    std::printf("check: no update from %s\n", options.running_version.c_str());
    return kNoUpdate;
  }
  const auto& handle_record = *offered.value();
  std::printf("check: %s offered\n", handle_record["version"].get<std::string>().c_str());
  const auto handle = handle_record["handle"].get<tamsell::update::HandleId>();
  std::fflush(stdout);

  if (auto downloaded = service.download(handle); !downloaded) return failed("download", downloaded.error());
  std::printf("download: verified\n");
  std::fflush(stdout);
  if (auto installed = service.install(handle); !installed) return failed("install", installed.error());
  std::printf("install: installer started\n");
  return kInstallerStarted;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "tamsell-update-driver: %s\n", options.error().message.c_str());
    return kUsage;
  }
  return run(options.value());
}
