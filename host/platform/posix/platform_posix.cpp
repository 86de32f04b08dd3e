// The POSIX platform (Linux): stand-ins for the Windows services the host was designed around.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/posix/posix_parts.h"
#include "tamsell/build_settings.h"

namespace tamsell::platform {
namespace posix {

Error os_error(int code) {
  return Error{std::system_category().message(code) + " (os error " + std::to_string(code) + ")",
               code == ENOENT || code == ENOTDIR};
}

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return std::filesystem::path(entry->pw_dir);
  }
  return Error{"the home folder of the current user is unknown"};
}

Result<std::filesystem::path> xdg_dir(const char* name, const char* fallback) {
  if (const char* value = std::getenv(name); value && value[0] == '/') return std::filesystem::path(value);
  auto home = home_dir();
  if (!home) return home.error();
  return home.value() / fallback;
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `file` only when it is a regular file: links are not followed, and nothing waits
// (a FIFO put in place of the saved session would otherwise hold open() at start-up until
// someone writes to it). -1 with errno set when it cannot be opened; kNotRegular (errno
// unchanged) when it is something other than a regular file.
constexpr int kNotRegular = -2;

int open_regular(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    // ELOOP: a link; EISDIR: a folder opened for writing; ENXIO: a FIFO nobody reads.
    return errno == ELOOP || errno == EISDIR || errno == ENXIO ? kNotRegular : -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  return fd;
}

Error regular_file_error(int result) {
  if (result == kNotRegular) return Error{"not a regular file", false, true};
  return last_os_error();
}

class PosixPlatform final : public Platform {
 public:
  explicit PosixPlatform(PlatformOptions options)
      : options_(std::move(options)), sealer_(key_dir(options_), options_.desktop_keyring) {}

  Result<Bytes> protect(std::span<const std::uint8_t> plain) override { return sealer_.seal(plain); }
  Result<Bytes> unprotect(std::span<const std::uint8_t> sealed) override { return sealer_.open(sealed); }

  Result<std::filesystem::path> app_data_dir() override {
    if (options_.app_data_dir) return *options_.app_data_dir;
    auto data_home = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!data_home) return data_home.error();
    return data_home.value() / build::kIdentifier;
  }

  Result<std::filesystem::path> resource_dir() override {
    if (options_.resource_dir) return *options_.resource_dir;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Error{"the program's own folder is unknown: " + error.message()};
    return executable.parent_path();
  }

  Result<Bytes> read_file(const std::filesystem::path& file) override {
    FileDescriptor fd(open_regular(file, O_RDONLY));
    if (fd.get() < 0) return regular_file_error(fd.get());
    Bytes content;
    std::uint8_t block[4096];
    for (;;) {
      const ssize_t got = ::read(fd.get(), block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return last_os_error();
      if (got == 0) return content;
      content.insert(content.end(), block, block + got);
    }
  }

  Result<void> write_file(const std::filesystem::path& file, std::span<const std::uint8_t> data) override {
    FileDescriptor fd(open_regular(file, O_WRONLY | O_CREAT | O_TRUNC));
    if (fd.get() < 0) return regular_file_error(fd.get());
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t wrote = ::write(fd.get(), data.data() + done, data.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return last_os_error();
      done += static_cast<std::size_t>(wrote);
    }
    // The rename that follows must never put an empty file in place after a power cut.
    if (::fsync(fd.get()) != 0) return last_os_error();
    return {};
  }

  Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
  }

  Result<void> remove_file(const std::filesystem::path& file) override {
    if (::unlink(file.c_str()) != 0) return last_os_error();
    return {};
  }

  Result<void> create_directories(const std::filesystem::path& dir) override {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return os_error(error.value());
    return {};
  }

  Result<SpawnedChild> spawn(const std::filesystem::path& program,
                             const std::vector<std::string>& args) override {
    return spawn_child(program, args);
  }

  std::uint32_t current_process_id() override { return static_cast<std::uint32_t>(::getpid()); }

  void set_system_required(bool required) override {
    std::lock_guard<std::mutex> lock(inhibitor_mutex_);
    inhibitor_.set_required(required);
  }

  WindowsVersion windows_version() override {
    // Answers Windows 11 on purpose. The page uses this record only to choose how a shared
    // screen gets the computer's sound: before Windows 11 it trusts the webview's own display
    // capture, from build 22000 on it takes the host's system-sound path. This build's
    // Chromium (Qt WebEngine) cannot leave the program's own sound out of a display capture
    // (it knows no restrictOwnAudio) and gives no audio track there at all, so the page must
    // take the system-sound path, which on Linux the PulseAudio helper
    // (tamsell-audio-loopback) serves.
    return WindowsVersion{10, 22631};
  }

 private:
  static std::filesystem::path key_dir(const PlatformOptions& options) {
    if (options.key_dir) return *options.key_dir;
    // Beside, not inside, the data folder: a copy or backup of the data folder then does not
    // carry the key that opens the saved session along with it.
    auto config_home = xdg_dir("XDG_CONFIG_HOME", ".config");
    return config_home ? config_home.value() / (std::string(build::kIdentifier) + "-keys")
                       : std::filesystem::path();
  }

  PlatformOptions options_;
  Sealer sealer_;
  std::mutex inhibitor_mutex_;
  SleepInhibitor inhibitor_;
};

}  // namespace
}  // namespace posix

std::unique_ptr<Platform> make_platform(PlatformOptions options) {
  return std::make_unique<posix::PosixPlatform>(std::move(options));
}

}  // namespace tamsell::platform
