// Starts a downloaded package: written to a fresh 0700 file in the temporary folder, then
// executed with the update-run argument. The program ends right after, so nobody waits for it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/posix_parts.h"
#include "platform/update_platform.h"

extern char** environ;

namespace tamsell::platform {
namespace {

std::filesystem::path system_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return posix::last_os_error();
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

class PosixPackageLauncher final : public PackageLauncher {
 public:
  explicit PosixPackageLauncher(LauncherOptions options) : options_(std::move(options)) {}

  Result<void> start_installer(std::span<const std::uint8_t> bytes, PackageKind kind) override {
    if (kind != PackageKind::executable) return Error{"this system cannot install an MSI package"};
    const std::filesystem::path dir = options_.temp_dir.value_or(system_temp_dir());
    std::string name = (dir / "tamsell-update-XXXXXX").string();
    // Close-on-exec: a process forked meanwhile by another thread must not keep the file open
    // for writing, or executing it fails with "Text file busy".
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return posix::last_os_error();
    Result<void> written = write_all(fd, bytes);
    if (written && ::fchmod(fd, S_IRWXU) != 0) written = posix::last_os_error();
    if (::close(fd) != 0 && written) written = posix::last_os_error();
    if (!written) {
      ::unlink(name.c_str());
      return written.error();
    }

    std::string argument = kUpdateRunArgument;
    std::vector<char*> argv{name.data(), argument.data(), nullptr};
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the installer outlives this program and its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int failed = ::posix_spawn(&pid, name.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
      ::unlink(name.c_str());
      return posix::os_error(failed);
    }
    return {};
  }

 private:
  LauncherOptions options_;
};

}  // namespace

std::unique_ptr<PackageLauncher> make_package_launcher(LauncherOptions options) {
  return std::make_unique<PosixPackageLauncher>(std::move(options));
}

}  // namespace tamsell::platform
