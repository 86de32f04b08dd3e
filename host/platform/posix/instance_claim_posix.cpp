// The claim of the running copy on POSIX: an flock on a file in the user's runtime folder
// (the kernel drops it when the process ends, however it ends) and a local socket beside it
// that the holder serves. The lock decides who runs; the socket only carries the request, so
// a socket file left by a killed copy never blocks a start.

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

// A 0700 folder of the user's own under /tmp, refused when someone else made it first.
Result<std::filesystem::path> fallback_folder() {
  std::filesystem::path dir = "/tmp/tamsell-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return posix::last_os_error();
  if (!private_folder(dir)) return Error{dir.string() + " is not a private folder of this user"};
  return dir;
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

class PosixInstanceClaim final : public InstanceClaim {
 public:
  PosixInstanceClaim(std::filesystem::path lock, std::string socket)
      : lock_path_(std::move(lock)), socket_path_(std::move(socket)) {}

  Result<bool> try_take() override {
    if (lock_.get() >= 0) return true;
    FileDescriptor file(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) return posix::last_os_error();
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return false;
      return posix::last_os_error();
    }
    lock_ = std::move(file);
    return true;
  }

  Result<InstanceReply> ask_to_show(milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0) return posix::last_os_error();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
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
  std::filesystem::path lock_path_;
  std::string socket_path_;
  FileDescriptor lock_;
};

}  // namespace

Result<std::unique_ptr<InstanceClaim>> make_instance_claim(std::string_view key, InstanceOptions options) {
  const std::string name = "tamsell-" + std::string(key);
  const auto fits = [&](const std::filesystem::path& dir) {
    return (dir / (name + ".sock")).string().size() < sizeof(sockaddr_un::sun_path);
  };
  std::filesystem::path dir;
  if (options.runtime_dir) {
    dir = *options.runtime_dir;
  } else {
    // $XDG_RUNTIME_DIR when it is what the XDG rules promise and short enough for a socket
    // name; else the fallback folder.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && private_folder(xdg) && fits(xdg)) {
      dir = xdg;
    } else {
      auto fallback = fallback_folder();
      if (!fallback) return fallback.error();
      dir = std::move(fallback).value();
    }
  }
  std::string socket = (dir / (name + ".sock")).string();
  if (!fits(dir)) return Error{"the socket path is too long: " + socket};
  return std::unique_ptr<InstanceClaim>(
      std::make_unique<PosixInstanceClaim>(dir / (name + ".lock"), std::move(socket)));
}

}  // namespace tamsell::platform
