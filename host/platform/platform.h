#pragma once
// The operating-system services the host core needs, behind one small interface. One
// implementation per OS is chosen at build time (posix/, win32/); make_platform() builds it.
// Tests substitute their own subclass or pass PlatformOptions to point the real one at temp
// folders. Everything here may be called from any thread unless a method says otherwise.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tamsell::platform {

// One failure of an OS call. `message` is the operating system's own text for it (UTF-8), the
// text the host passes on to the page unchanged.
struct Error {
  std::string message;
  // The file or one of its folders does not exist (read_file, remove_file). The vault treats
  // absence as "nothing saved" rather than as a failure.
  bool not_found = false;
  // The path names no regular file (a FIFO, a device, a folder, a link): read_file and
  // write_file refuse it without waiting, as a FIFO would keep open() waiting for a writer.
  bool not_regular = false;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const Error& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Bytes = std::vector<std::uint8_t>;

// What the kernel reports as the OS version (RtlGetVersion on Windows).
struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t build = 0;
};

// Read end of a child's standard output. Closed when destroyed. Owned by one thread at a time.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Reads up to buffer.size() bytes, waiting until at least one is there. 0 means end of
  // stream (the child closed its output or exited).
  virtual Result<std::size_t> read(std::span<std::uint8_t> buffer) = 0;
  // Waits at most `limit` until the pipe can be read without blocking (data or end of
  // stream): true then, false when the time ran out.
  virtual Result<bool> wait_readable(std::chrono::milliseconds limit) = 0;
};

// A started child process: its process (and, on Windows, primary thread) handle and the write
// end of its standard-input pipe. Destruction closes what is still open; it neither waits for
// nor kills the child.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Writes all bytes to the child's standard input.
  virtual Result<void> write_stdin(std::span<const std::uint8_t> data) = 0;
  // Closes the write end of the input pipe (the child then sees end of file). Idempotent.
  virtual void close_stdin() = 0;
  // Waits, without a time limit, until the child has ended; answers its exit code. Waiting
  // again after a successful wait answers the same code at once.
  virtual Result<int> wait() = 0;
  // Waits at most `limit`: the exit code once the child has ended, nullopt while it runs.
  virtual Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) = 0;
  // Ends the child at once (TerminateProcess on Windows, SIGKILL on POSIX, which reaps it).
  virtual Result<void> terminate(std::uint32_t exit_code) = 0;
};

struct SpawnedChild {
  std::unique_ptr<ChildProcess> process;
  // May be empty when the OS offered no pipe; the caller then gives up on the child.
  std::unique_ptr<OutputPipe> output;
};

// Construction-time settings; the program itself passes none. Tests point the real platform
// at temporary folders so they never touch the user's own data.
struct PlatformOptions {
  std::optional<std::filesystem::path> app_data_dir;  // replaces app_data_dir()
  std::optional<std::filesystem::path> resource_dir;  // replaces resource_dir()
  // POSIX only: folder of the fallback key file, and whether to ask the desktop's Secret
  // Service for the key at all. Ignored on Windows.
  std::optional<std::filesystem::path> key_dir;
  bool desktop_keyring = true;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- data protection (DPAPI for the current user on Windows; AES-256-GCM on POSIX) ---
  virtual Result<Bytes> protect(std::span<const std::uint8_t> plain) = 0;
  virtual Result<Bytes> unprotect(std::span<const std::uint8_t> sealed) = 0;

  // --- folders ---
  // The per-user application-data folder of the identifier "ru.hollowbright.tamsell"
  // (RoamingAppData\ru.hollowbright.tamsell on Windows, $XDG_DATA_HOME/ru.hollowbright.tamsell
  // on POSIX). Not created here.
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // The folder of the running executable; helper programs ship there.
  virtual Result<std::filesystem::path> resource_dir() = 0;

  // --- files (the vault's needs; errors carry the OS text) ---
  // Whole file. Error::not_found when the file or its folder is absent, Error::not_regular
  // when the path is anything but a regular file (links are not followed); never blocks.
  virtual Result<Bytes> read_file(const std::filesystem::path& file) = 0;
  // Creates or truncates `file` and writes all bytes; Error::not_regular as for read_file.
  virtual Result<void> write_file(const std::filesystem::path& file, std::span<const std::uint8_t> data) = 0;
  // Renames `from` to `to`, replacing an existing `to` in one step (rename(2);
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING).
  virtual Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Deletes `file`. Error::not_found when it or its folder is absent.
  virtual Result<void> remove_file(const std::filesystem::path& file) = 0;
  // Creates the folder and every missing one above it; an existing folder is no failure.
  virtual Result<void> create_directories(const std::filesystem::path& dir) = 0;

  // --- processes ---
  // Starts `program` with `args` (UTF-8; not including the program name), standard input and
  // output connected to pipes, standard error to the null device, environment and working
  // folder inherited, no console window (CREATE_NO_WINDOW on Windows).
  virtual Result<SpawnedChild> spawn(const std::filesystem::path& program,
                                     const std::vector<std::string>& args) = 0;
  virtual std::uint32_t current_process_id() = 0;

  // --- system ---
  // Called by the keep-awake worker on its own thread, at once and then every 10 s.
  // Windows: SetThreadExecutionState(required ? 0x80000001 : 0x80000000) for the calling
  // thread. POSIX: holds a logind "sleep:idle" inhibitor while required. Failures are ignored.
  virtual void set_system_required(bool required) = 0;
  virtual WindowsVersion windows_version() = 0;
};

// The platform of the OS this program was built for (platform_posix.cpp / platform_win.cpp).
std::unique_ptr<Platform> make_platform(PlatformOptions options = {});

}  // namespace tamsell::platform
