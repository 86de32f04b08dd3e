#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "core/system_audio/system_audio_bridge.h"

namespace tamsell::test {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto name = "tamsell-test-" + std::to_string(random()) + "-" + std::to_string(counter++);
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

void ScopedEnv::remember(const std::string& name) {
  if (saved_.count(name)) return;
  const char* value = std::getenv(name.c_str());
  saved_[name] = {value != nullptr, value ? value : ""};
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  set_env(name, value);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  unset_env(name);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value.first) {
      set_env(name, value.second);
    } else {
      unset_env(name);
    }
  }
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& file) {
  const auto bytes = read_bytes(file);
  return {bytes.begin(), bytes.end()};
}

void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path test_loopback_program() {
  // Test programs live in build/host/tests; the helper is built into build/host.
  auto own_folder = platform::make_platform()->resource_dir();
  if (!own_folder) throw std::runtime_error("no resource folder: " + own_folder.error().message);
#ifdef _WIN32
  return own_folder.value().parent_path() / "tamsell-test-loopback.exe";
#else
  return own_folder.value().parent_path() / "tamsell-test-loopback";
#endif
}

void install_loopback_helper(const std::filesystem::path& resource_dir) {
  std::filesystem::create_directories(resource_dir);
  std::filesystem::copy_file(test_loopback_program(), resource_dir / kLoopbackHelperName,
                             std::filesystem::copy_options::overwrite_existing);
}

std::unique_ptr<platform::Platform> confined_platform(const std::filesystem::path& root) {
  platform::PlatformOptions options;
  options.app_data_dir = root / "data" / "ru.hollowbright.tamsell";
  options.resource_dir = root / "resources";
  options.key_dir = root / "keys";
  options.desktop_keyring = false;  // never the real user's keyring
  return platform::make_platform(std::move(options));
}

bool FakeShell::emit_audio_frame(std::vector<std::uint8_t> pcm) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accept_frames) {
    ++refused_;
    return false;
  }
  pcm_bytes_ += pcm.size();
  frames_.push_back(std::move(pcm));
  arrived_.notify_all();
  return true;
}

bool FakeShell::emit_shortcut(std::string payload_json) {
  std::lock_guard<std::mutex> lock(mutex_);
  shortcuts_.push_back(std::move(payload_json));
  return true;
}

std::vector<std::string> FakeShell::shortcuts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return shortcuts_;
}

void FakeShell::exit_application(int code) {
  if (on_exit) on_exit();
  std::lock_guard<std::mutex> lock(mutex_);
  exit_codes.push_back(code);
  if (!running_gui_task) ++exits_off_gui;
  arrived_.notify_all();
}

bool FakeShell::wait_for_exit(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return !exit_codes.empty(); });
}

bool FakeShell::wait_for_pcm(std::size_t bytes, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return pcm_bytes_ >= bytes; });
}

std::vector<std::vector<std::uint8_t>> FakeShell::frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

std::size_t FakeShell::frame_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

std::size_t FakeShell::refused_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

std::optional<CommandAnswer> dispatch(Host& host, std::string_view name, const nlohmann::json& args) {
  // Shared with the callback: an answer after the time-out finds the log still there.
  auto log = std::make_shared<AnswerLog>();
  const bool known = host.dispatch(
      name, args,
      [log, done = log->record(std::string(name))](CommandAnswer answer) { done(std::move(answer)); });
  if (!known) return std::nullopt;
  if (!log->wait_for(1, std::chrono::minutes(1))) {
    return CommandAnswer::failure("no answer to " + std::string(name) + " within a minute");
  }
  return log->answers().front().second;
}

AnswerDone AnswerLog::record(std::string label) {
  return [this, label = std::move(label)](CommandAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.emplace_back(label, std::move(answer));
    arrived_.notify_all();
  };
}

bool AnswerLog::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return answers_.size() >= count; });
}

std::vector<std::pair<std::string, CommandAnswer>> AnswerLog::answers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

std::vector<std::string> AnswerLog::labels() {
  std::vector<std::string> out;
  for (const auto& [label, answer] : answers()) out.push_back(label);
  return out;
}

}  // namespace tamsell::test
