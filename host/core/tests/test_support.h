#pragma once
// Shared pieces of the host core tests: temporary folders, environment changes, a recording
// Shell, and a Platform wrapper whose single methods a test can replace.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host.h"
#include "core/shell_interface.h"
#include "platform/platform.h"

namespace tamsell::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);

// Sets environment variables for one scope and restores what was there before.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

std::string read_text(const std::filesystem::path& file);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// The test helper beside the test programs (build/host/tamsell-test-loopback[.exe]).
std::filesystem::path test_loopback_program();
// A resource folder holding the test helper under the real helper's name.
void install_loopback_helper(const std::filesystem::path& resource_dir);

// The real platform of this OS, confined to the given folders.
std::unique_ptr<platform::Platform> confined_platform(const std::filesystem::path& root);

class FakeWindow final : public ShellWindow {
 public:
  bool show() override { return record("show"); }
  bool focus() override { return record("focus"); }
  bool hide() override { return record("hide"); }
  std::vector<std::string> calls;
  bool succeed = true;

 private:
  bool record(const char* what) {
    calls.emplace_back(what);
    return succeed;
  }
};

class FakeShell final : public Shell {
 public:
  ShellWindow* find_window(std::string_view label) override {
    return label == "main" && has_main ? &main : nullptr;
  }
  bool emit_exit_requested() override {
    ++exit_requests;
    return true;
  }
  bool emit_audio_frame(std::vector<std::uint8_t> pcm) override;
  bool show_notification(const std::string& title, const std::string& body) override {
    if (!has_tray) return false;
    notifications.emplace_back(title, body);
    return true;
  }
  bool emit_notification_clicked(const std::string& tag) override {
    clicked_tags.push_back(tag);
    return true;
  }
  bool emit_shortcut(std::string payload_json) override;
  void exit_application(int code) override;
  // The tests have no event loop: a task runs at once, on the posting thread.
  void post_to_gui(std::function<void()> task) override {
    running_gui_task = true;
    task();
    running_gui_task = false;
  }

  // Waits until at least `bytes` PCM bytes arrived in all; false on time-out.
  bool wait_for_pcm(std::size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::vector<std::vector<std::uint8_t>> frames();
  std::size_t frame_count();
  // Waits until the event loop was asked to end (the host's worker asks for it); false on
  // time-out.
  bool wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The "shortcut" payloads emitted so far, in order.
  std::vector<std::string> shortcuts();
  // Emits turned away while accept_frames was false.
  std::size_t refused_count();

  FakeWindow main;
  bool has_main = true;
  bool has_tray = true;
  // Every notification shown (title, body) and every "notification-clicked" tag sent.
  std::vector<std::pair<std::string, std::string>> notifications;
  std::vector<std::string> clicked_tags;
  int exit_requests = 0;
  std::vector<int> exit_codes;
  std::function<void()> on_exit;
  // exit_application calls that did not come through post_to_gui (the GUI thread).
  int exits_off_gui = 0;
  std::atomic<bool> accept_frames{true};

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::vector<std::string> shortcuts_;
  std::size_t pcm_bytes_ = 0;
  std::size_t refused_ = 0;
  std::atomic<bool> running_gui_task{false};
};

// Runs one host command and waits for its answer (a minute at most, then a failure):
// std::nullopt for a name that is no command.
std::optional<CommandAnswer> dispatch(Host& host, std::string_view name, const nlohmann::json& args);

// The answers of commands sent without waiting, in the order they came.
class AnswerLog {
 public:
  // The answer callback of one command, recorded under `label`.
  AnswerDone record(std::string label);
  // Waits until `count` answers came in all; false on time-out.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::vector<std::pair<std::string, CommandAnswer>> answers();
  std::vector<std::string> labels();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, CommandAnswer>> answers_;
};

// Forwards everything to an inner platform; tests override what they need to change.
class ForwardingPlatform : public platform::Platform {
 public:
  explicit ForwardingPlatform(std::unique_ptr<platform::Platform> inner) : inner_(std::move(inner)) {}
  platform::Result<platform::Bytes> protect(std::span<const std::uint8_t> plain) override {
    return inner_->protect(plain);
  }
  platform::Result<platform::Bytes> unprotect(std::span<const std::uint8_t> sealed) override {
    return inner_->unprotect(sealed);
  }
  platform::Result<std::filesystem::path> app_data_dir() override { return inner_->app_data_dir(); }
  platform::Result<std::filesystem::path> resource_dir() override { return inner_->resource_dir(); }
  platform::Result<platform::Bytes> read_file(const std::filesystem::path& file) override {
    return inner_->read_file(file);
  }
  platform::Result<void> write_file(const std::filesystem::path& file,
                                    std::span<const std::uint8_t> data) override {
    return inner_->write_file(file, data);
  }
  platform::Result<void> replace_file(const std::filesystem::path& from,
                                      const std::filesystem::path& to) override {
    return inner_->replace_file(from, to);
  }
  platform::Result<void> remove_file(const std::filesystem::path& file) override {
    return inner_->remove_file(file);
  }
  platform::Result<void> create_directories(const std::filesystem::path& dir) override {
    return inner_->create_directories(dir);
  }
  platform::Result<platform::SpawnedChild> spawn(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args) override {
    return inner_->spawn(program, args);
  }
  std::uint32_t current_process_id() override { return inner_->current_process_id(); }
  void set_system_required(bool required) override { inner_->set_system_required(required); }
  platform::WindowsVersion windows_version() override { return inner_->windows_version(); }

 protected:
  std::unique_ptr<platform::Platform> inner_;
};

}  // namespace tamsell::test
