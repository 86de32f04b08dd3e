// The claim of the running copy on POSIX: an flock on a file in the data folder itself (only
// the user can create files there, so no other user can take or block it, and two copies on
// one data folder always meet it whatever their environment; the kernel drops the lock when
// the process ends, however it ends), and a local socket that the holder serves. The socket
// lives in a folder of the user's own, short enough for a socket name; the holder writes its
// path into the lock file, where a later start reads it. The lock decides who runs; the
// socket only carries the request, so a socket file left by a killed copy never blocks.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_platform.h"
#include "platform/posix/posix_parts.h"

namespace tamsell::platform {
namespace {

using std::chrono::milliseconds;

// A folder only this user can enter: owned by us, no rights for group and others, no symlink.
bool private_folder(const std::filesystem::path& dir) {
  struct stat info {};
  return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

bool fits_socket_name(const std::filesystem::path& socket) {
  return socket.string().size() < sizeof(sockaddr_un::sun_path);
}

// Where the holder's socket goes: the given folder; else $XDG_RUNTIME_DIR when it is what the
// XDG rules promise; else <base>/tamsell-<uid> when it is the user's own private folder; else a
// new private folder under <base> (mkdtemp), so that a folder another user made first under
// that name cannot keep the holder from listening.
Result<std::filesystem::path> socket_folder(const InstanceOptions& options, const std::string& socket_name) {
  if (options.runtime_dir) return *options.runtime_dir;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/' && private_folder(xdg) &&
      fits_socket_name(std::filesystem::path(xdg) / socket_name))
    return std::filesystem::path(xdg);
  const std::filesystem::path base = options.fallback_base.value_or("/tmp");
  const std::filesystem::path usual = base / ("tamsell-" + std::to_string(::getuid()));
  if ((::mkdir(usual.c_str(), 0700) == 0 || errno == EEXIST) && private_folder(usual)) return usual;
  std::string pattern = usual.string() + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return posix::last_os_error();
  return std::filesystem::path(buffer.data());
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` on `fd` until `deadline`; false when the time ran out.
Result<bool> wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return posix::last_os_error();
    if (ready > 0) return true;
  }
}

// Reads the socket path the holder wrote into the lock file: empty while it has not written
// it yet. Opened like the saved session, without following a link or waiting on a FIFO.
Result<std::string> recorded_socket(const std::filesystem::path& lock) {
  FileDescriptor file(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.get() < 0) return posix::last_os_error();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return posix::last_os_error();
  if (!S_ISREG(info.st_mode)) return Error{lock.string() + " is not a regular file"};
  char buffer[sizeof(sockaddr_un::sun_path) + 1];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t got = ::read(file.get(), buffer + size, sizeof buffer - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return posix::last_os_error();
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  const std::string text(buffer, size);
  const std::size_t end = text.find('\n');
  // A line still being written is no path yet.
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

class PosixInstanceClaim final : public InstanceClaim {
 public:
  PosixInstanceClaim(std::filesystem::path data_dir, std::string socket_name, InstanceOptions options)
      : data_dir_(std::move(data_dir)),
        lock_path_(data_dir_ / "instance.lock"),
        socket_name_(std::move(socket_name)),
        options_(std::move(options)) {}

  Result<bool> try_take() override {
    if (lock_.get() >= 0) return true;
    // The data folder may not exist before the first sign-in is saved.
    std::error_code made;
    std::filesystem::create_directories(data_dir_, made);
    if (made) return posix::os_error(made.value());
    FileDescriptor file(
        ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (file.get() < 0) return posix::last_os_error();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return posix::last_os_error();
    if (!S_ISREG(info.st_mode)) return Error{lock_path_.string() + " is not a regular file"};
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      return posix::last_os_error();
    }
    lock_ = std::move(file);
    // Claimed; without a socket later starts cannot reach this copy and give up, but they
    // still never run beside it.
    if (auto published = publish_socket(); !published) socket_path_.clear();
    return true;
  }

  Result<InstanceReply> ask_to_show(milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto recorded = recorded_socket(lock_path_);
    if (!recorded) return recorded.error();
    const std::string& path = recorded.value();
    if (path.empty() || path[0] != '/' || path.size() >= sizeof(sockaddr_un::sun_path))
      return Error{"the running copy does not listen yet"};
    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return posix::last_os_error();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // A full backlog: the holder is busy, the connection completes when it accepts.
      if (errno != EAGAIN && errno != EINPROGRESS) return posix::last_os_error();
      auto writable = wait_for(sock.get(), POLLOUT, deadline);
      if (!writable) return writable.error();
      if (!writable.value()) return Error{"the running copy does not accept"};
    }
    // MSG_NOSIGNAL: a holder that closed meanwhile must not end this process by SIGPIPE.
    if (::send(sock.get(), kShowRequestLine.data(), kShowRequestLine.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(kShowRequestLine.size()))
      return posix::last_os_error();

    std::string answer;
    while (answer.find('\n') == std::string::npos && answer.size() < 64) {
      auto readable = wait_for(sock.get(), POLLIN, deadline);
      if (!readable) return readable.error();
      if (!readable.value()) return Error{"the running copy does not answer"};
      char buffer[64];
      const ssize_t got = ::recv(sock.get(), buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) return posix::last_os_error();
      if (got == 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer == kShownLine) return InstanceReply::shown;
    if (answer == kExitingLine) return InstanceReply::exiting;
    return Error{"the running copy answered nothing usable"};
  }

  std::string endpoint() const override { return socket_path_; }

 private:
  // Chooses the socket's folder and records the path in the lock file for later starts.
  Result<void> publish_socket() {
    auto folder = socket_folder(options_, socket_name_);
    if (!folder) return folder.error();
    const std::filesystem::path socket = folder.value() / socket_name_;
    if (!fits_socket_name(socket)) return Error{"the socket path is too long: " + socket.string()};
    const std::string line = socket.string() + "\n";
    if (::ftruncate(lock_.get(), 0) != 0) return posix::last_os_error();
    if (::pwrite(lock_.get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
      return posix::last_os_error();
    socket_path_ = socket.string();
    return {};
  }

  std::filesystem::path data_dir_;
  std::filesystem::path lock_path_;
  std::string socket_name_;
  InstanceOptions options_;
  std::string socket_path_;
  FileDescriptor lock_;
};

}  // namespace

Result<std::unique_ptr<InstanceClaim>> make_instance_claim(const std::filesystem::path& data_dir,
                                                           std::string_view key, InstanceOptions options) {
  if (data_dir.empty()) return Error{"no data folder to claim"};
  return std::unique_ptr<InstanceClaim>(std::make_unique<PosixInstanceClaim>(
      data_dir, "tamsell-" + std::string(key) + ".sock", std::move(options)));
}

}  // namespace tamsell::platform
