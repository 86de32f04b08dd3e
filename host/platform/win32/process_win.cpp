// Child processes of the Win32 platform: CreateProcessW with the child's standard input and
// output on anonymous pipes and its standard error on NUL.

#include <windows.h>

#include "command_line_win.h"
#include "handle_win.h"
#include "platform_win.h"
#include "text_win.h"

namespace tamsell::platform::win {
namespace {

class PipeOutput final : public OutputPipe {
 public:
  explicit PipeOutput(UniqueHandle read_end) : pipe_(std::move(read_end)) {}

  Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
    if (buffer.empty()) return std::size_t{0};
    const DWORD want = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (!ReadFile(pipe_.get(), buffer.data(), want, &got, nullptr)) {
      const DWORD code = GetLastError();
      // The writer closed its end (the child exited or closed its output): end of stream.
      if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
      return error_from(code);
    }
    return std::size_t{got};
  }

  Result<bool> wait_readable(std::chrono::milliseconds limit) override {
    // Anonymous pipes have no waitable read state; peeking every few milliseconds is enough
    // for the one short wait the host makes (the helper's format header).
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE) return true;  // end of stream: the read reports it
        return error_from(code);
      }
      if (available > 0) return true;
      if (GetTickCount64() >= deadline) return false;
      Sleep(5);
    }
  }

 private:
  UniqueHandle pipe_;
};

class WinChild final : public ChildProcess {
 public:
  WinChild(UniqueHandle process, UniqueHandle thread, UniqueHandle input)
      : process_(std::move(process)), thread_(std::move(thread)), input_(std::move(input)) {}

  Result<void> write_stdin(std::span<const std::uint8_t> data) override {
    if (!input_) return Error{error_text(ERROR_INVALID_HANDLE)};
    while (!data.empty()) {
      const DWORD chunk = data.size() > 65536 ? 65536 : static_cast<DWORD>(data.size());
      DWORD written = 0;
      if (!WriteFile(input_.get(), data.data(), chunk, &written, nullptr)) return last_error();
      data = data.subspan(written);
    }
    return {};
  }

  void close_stdin() override { input_.reset(); }

  Result<int> wait() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return last_error();
    return static_cast<int>(code);
  }

  Result<std::optional<int>> wait_for(std::chrono::milliseconds limit) override {
    const DWORD waited = WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count()));
    if (waited == WAIT_TIMEOUT) return std::optional<int>{};
    if (waited != WAIT_OBJECT_0) return last_error();
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return last_error();
    return std::optional<int>{static_cast<int>(code)};
  }

  Result<void> terminate(std::uint32_t exit_code) override {
    if (!TerminateProcess(process_.get(), exit_code)) {
      const DWORD code = GetLastError();
      // A child that has already ended refuses termination (access denied); it is ended.
      if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return {};
      return error_from(code);
    }
    // TerminateProcess only starts the end; waiting for it makes the child's pipe ends close
    // before this returns, as a killed and reaped POSIX child's do.
    WaitForSingleObject(process_.get(), INFINITE);
    return {};
  }

 private:
  UniqueHandle process_;
  UniqueHandle thread_;
  UniqueHandle input_;
};

// Creates a pipe whose `child_end` is inheritable and whose other end is not, so the child
// inherits only its own end and the host's end never keeps the pipe open in other children.
Result<void> make_pipe(UniqueHandle& read_end, UniqueHandle& write_end, bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) return last_error();
  read_end.reset(r);
  write_end.reset(w);
  HANDLE host_end = child_reads ? w : r;
  if (!SetHandleInformation(host_end, HANDLE_FLAG_INHERIT, 0)) return last_error();
  return {};
}

// Limits inheritance to exactly the listed handles, even if another thread of the host
// creates inheritable handles while the child starts.
class InheritList {
 public:
  Result<void> init(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return last_error();
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      return last_error();
    }
    return {};
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<std::uint8_t> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<SpawnedChild> WinPlatform::spawn(const std::filesystem::path& program,
                                        const std::vector<std::string>& args) {
  UniqueHandle stdin_read, stdin_write, stdout_read, stdout_write;
  if (auto made = make_pipe(stdin_read, stdin_write, true); !made) return made.error();
  if (auto made = make_pipe(stdout_read, stdout_write, false); !made) return made.error();

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle null_device(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!null_device) return last_error();

  HANDLE inherited[] = {stdin_read.get(), stdout_write.get(), null_device.get()};
  InheritList inherit_list;
  if (auto ready = inherit_list.init(inherited, 3); !ready) return ready.error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdin_read.get();
  startup.StartupInfo.hStdOutput = stdout_write.get();
  startup.StartupInfo.hStdError = null_device.get();
  startup.lpAttributeList = inherit_list.get();

  // The program is named explicitly, so Windows never searches other folders for it; the
  // command line repeats it only as the child's argv[0].
  std::vector<std::wstring> wide_args;
  wide_args.reserve(args.size());
  for (const std::string& arg : args) wide_args.push_back(widen(arg));
  std::wstring command_line = build_command_line(program.native(), wide_args);

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &info)) {
    return last_error();
  }
  // The child holds its own copies now; the host keeps only its ends, so the output pipe
  // reports end of stream as soon as the child is gone.
  stdin_read.reset();
  stdout_write.reset();
  null_device.reset();

  SpawnedChild child;
  child.process = std::make_unique<WinChild>(UniqueHandle(info.hProcess), UniqueHandle(info.hThread),
                                             std::move(stdin_write));
  child.output = std::make_unique<PipeOutput>(std::move(stdout_read));
  return child;
}

}  // namespace tamsell::platform::win
