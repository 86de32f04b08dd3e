// Child processes with their standard input and output on pipes (posix_spawn).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/posix/posix_parts.h"

extern char** environ;

namespace tamsell::platform::posix {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

class PosixOutputPipe final : public OutputPipe {
 public:
  explicit PosixOutputPipe(int fd) : fd_(fd) {}
  ~PosixOutputPipe() override { close_fd(fd_); }

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return last_os_error();
    }
  }

  Result<bool> wait_readable(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd watched{fd_, POLLIN, 0};
      const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (ready > 0) return true;  // data, end of stream (POLLHUP) or an error the read reports
      if (ready == 0) return false;
      if (errno != EINTR) return last_os_error();
    }
  }

 private:
  int fd_;
};

// Writes with SIGPIPE held back for this thread only: a helper that has already exited must
// give the writer an EPIPE error, not end the whole host.
Result<void> write_without_sigpipe(int fd, std::span<const std::uint8_t> data) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  Result<void> result;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      result = last_os_error();
      if (errno == EPIPE) {
        // Consume the SIGPIPE this write raised, unless one was pending before.
        sigset_t pending;
        sigpending(&pending);
        const timespec no_wait{0, 0};
        if (sigismember(&pending, SIGPIPE) && !sigismember(&previous, SIGPIPE)) {
          sigtimedwait(&pipe_signal, nullptr, &no_wait);
        }
      }
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

class PosixChildProcess final : public ChildProcess {
 public:
  PosixChildProcess(pid_t pid, int input) : pid_(pid), input_(input) {}
  ~PosixChildProcess() override {
    close_fd(input_);
    // Reap a child that has already ended; a running one is left alone (never waited for here).
    if (!exit_code_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = exit_code_of(status);
    }
  }

  Result<void> write_stdin(std::span<const std::uint8_t> data) override {
    if (input_ < 0) return os_error(EBADF);
    return write_without_sigpipe(input_, data);
  }

  void close_stdin() override { close_fd(input_); }

  Result<int> wait() override {
    if (exit_code_) return *exit_code_;
    int status = 0;
    for (;;) {
      if (::waitpid(pid_, &status, 0) == pid_) break;
      if (errno != EINTR) return last_os_error();
    }
    exit_code_ = exit_code_of(status);
    return *exit_code_;
  }

  Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) override {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_code_) {
      int status = 0;
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        exit_code_ = exit_code_of(status);
        break;
      }
      if (ended < 0 && errno != EINTR) return last_os_error();
      if (std::chrono::steady_clock::now() >= deadline) return std::optional<int>{};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_code_;
  }

  Result<void> terminate(std::uint32_t) override {
    // POSIX cannot choose the exit code of a killed process; SIGKILL ends it at once and the
    // wait reaps it, so no zombie stays behind. Once reaped the pid may belong to someone else.
    if (exit_code_) return {};
    if (::kill(pid_, SIGKILL) != 0) return last_os_error();
    if (auto waited = wait(); !waited) return waited.error();
    return {};
  }

 private:
  pid_t pid_;
  int input_;
  std::optional<int> exit_code_;
};

}  // namespace

Result<SpawnedChild> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  if (::pipe2(input, O_CLOEXEC) != 0) return last_os_error();
  if (::pipe2(output, O_CLOEXEC) != 0) {
    const Error error = last_os_error();
    close_fd(input[0]);
    close_fd(input[1]);
    return error;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the child's 0 and 1; every other pipe end closes at exec.
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> words;
  words.push_back(program.string());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(input[0]);
  close_fd(output[1]);
  if (failed != 0) {
    close_fd(input[1]);
    close_fd(output[0]);
    return os_error(failed);
  }
  return SpawnedChild{std::make_unique<PosixChildProcess>(pid, input[1]),
                      std::make_unique<PosixOutputPipe>(output[0])};
}

}  // namespace tamsell::platform::posix
