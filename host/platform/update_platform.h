#pragma once
// What the update service needs of the OS and of outside libraries: an HTTPS client, the
// signature primitives of minisign (Ed25519, BLAKE2b-512) and the start of an installer.
// One implementation each per OS (libcurl / WinHTTP; a temp file started by exec / by the
// shell's open operation); the crypto comes from libgcrypt in both builds.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace tamsell::platform {

struct HttpsRequest {
  std::string url;                          // must be https://; anything else is refused before connecting
  std::string accept;                       // the Accept header
  std::chrono::milliseconds timeout{8000};  // the whole exchange, connecting included
  std::size_t max_body_bytes = 0;           // a longer body fails the request
  // Set from another thread to abandon the request (the program is ending).
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpsResponse {
  int status = 0;
  Bytes body;  // every byte of the body, or a failure when it came truncated
};

// GET over https only: certificates and host names are checked against the system's trust
// store, redirects stay on https. Any other outcome is an Error with a readable text.
class HttpsClient {
 public:
  virtual ~HttpsClient() = default;
  virtual Result<HttpsResponse> get(const HttpsRequest& request) = 0;
};

struct HttpsOptions {
  // An extra CA certificate file trusted besides the system's (tests with their own server).
  // libcurl honours it; WinHTTP cannot, and its client fails every request when one is given.
  std::optional<std::filesystem::path> extra_ca_file;
};

std::unique_ptr<HttpsClient> make_https_client(HttpsOptions options = {});

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kBlake2b512Bytes = 64;

// Ed25519 verification of a detached signature and unkeyed BLAKE2b-512, from libgcrypt.
class SignatureCrypto {
 public:
  virtual ~SignatureCrypto() = default;
  virtual bool ed25519_verify(std::span<const std::uint8_t, kEd25519PublicKeyBytes> public_key,
                              std::span<const std::uint8_t, kEd25519SignatureBytes> signature,
                              std::span<const std::uint8_t> message) = 0;
  virtual Result<std::array<std::uint8_t, kBlake2b512Bytes>> blake2b_512(
      std::span<const std::uint8_t> data) = 0;
};

std::unique_ptr<SignatureCrypto> make_signature_crypto();

// How a downloaded package is started.
enum class PackageKind : std::uint8_t {
  executable,   // run directly (an NSIS installer, a self-installing Linux program)
  msi_package,  // Windows Installer package, opened through msiexec
};

// The first bytes of an MSI package (an OLE compound file).
inline constexpr std::array<std::uint8_t, 8> kMsiPackageMagic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Writes packages to the temporary folder and starts them as installers.
class PackageLauncher {
 public:
  virtual ~PackageLauncher() = default;
  // Writes `bytes` to a new file of its own in the temporary folder (only the current user may
  // change it; on POSIX it is made executable) and starts it with the arguments that mark an
  // update run. Returns once the installer has been started; the file is left for it.
  virtual Result<void> start_installer(std::span<const std::uint8_t> bytes, PackageKind kind) = 0;
};

struct LauncherOptions {
  // Replaces the system's temporary folder (tests).
  std::optional<std::filesystem::path> temp_dir;
};

std::unique_ptr<PackageLauncher> make_package_launcher(LauncherOptions options = {});

// The argument an installer started for an update gets (msiexec gets it as a property).
#ifdef _WIN32
inline constexpr char kUpdateRunArgument[] = "/UPDATE";
#else
inline constexpr char kUpdateRunArgument[] = "--update";
#endif

}  // namespace tamsell::platform
