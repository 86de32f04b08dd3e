// The Host: owns AppState, the vault and the sound bridge, and answers the host commands.

#include "core/host.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/app_state.h"
#include "core/arguments.h"
#include "core/keep_awake.h"
#include "core/serial_worker.h"
#include "core/shortcuts/shortcuts.h"
#include "core/system_audio/frame_sink.h"
#include "core/system_audio/system_audio_bridge.h"
#include "core/update/update_operations.h"
#include "core/vault/session_vault.h"
#include "platform/global_keys.h"
#include "platform/link_opener.h"
#include "platform/platform.h"

namespace tamsell {
namespace {

using nlohmann::json;

CommandAnswer answer_error(const platform::Error& error) { return CommandAnswer::failure(error.message); }

class HostImpl final : public Host {
 public:
  HostImpl(std::shared_ptr<platform::Platform> platform, Shell& shell,
           std::shared_ptr<update::UpdateParts> update_parts, HelperLimits helper_limits,
           std::shared_ptr<platform::LinkOpener> link_opener,
           std::shared_ptr<platform::GlobalKeys> global_keys)
      : platform_(std::move(platform)),
        link_opener_(std::move(link_opener)),
        shell_(shell),
        sink_(std::make_shared<FrameSink>(shell)),
        vault_(*platform_),
        bridge_(*platform_, state_.capture_child, sink_, helper_limits),
        shortcuts_(std::move(global_keys), [&shell](const ShortcutEvent& event) {
          (void)shell.emit_shortcut(event.to_json().dump());
        }) {
    // After a started installer the program ends as finish_exit ends it, helper stop first.
    if (update_parts)
      updates_ = std::make_unique<update::UpdateOperations>(std::move(update_parts), [this] {
        ending_.store(true, std::memory_order_relaxed);
        sound_worker_->post([this] { exit_cleanly(); });
      });
  }

  ~HostImpl() override {
    updates_.reset();
    sound_worker_.reset();
    keep_awake_stop_->request();
    sink_->disconnect();
    // A helper still recorded here was never stopped through finish_exit (tests, aborted
    // start-up): end it rather than leave it running without its host.
    CaptureSlotLock slot(state_.capture_child);
    if (slot->child) {
      (void)slot->child->terminate(1);
      (void)slot->child->wait();
    }
  }

  void start(std::chrono::milliseconds keep_awake_interval) {
    start_keep_awake(platform_, state_.call_active, keep_awake_stop_, keep_awake_interval);
  }

  bool dispatch(std::string_view name, const json& args, AnswerDone done) override {
    const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                    [name](const Command& command) { return command.name == name; });
    if (found == kCommands.end()) return false;
    if (!found->waits_for_helper) {
      done(run(*found, args));
      return true;
    }
    // The exit is decided now, though the helper may take a while to stop first: a new start
    // from here on is told this copy is ending, not shown a window about to go away.
    if (found->name == "finish_exit") ending_.store(true, std::memory_order_relaxed);
    sound_worker_->post([this, command = *found, args, done = std::move(done)] { done(run(command, args)); });
    return true;
  }

  bool update_operation(std::string_view name, const json& args, AnswerDone done) override {
    if (updates_) return updates_->run(name, args, std::move(done));
    if (name != "check" && name != "download" && name != "install" && name != "release") return false;
    done(CommandAnswer::failure("the update service is not available in this build"));
    return true;
  }

  void handle_tray_menu(std::string_view id) override {
    try {
      if (id == "show") {
        show_main_window();
      } else if (id == "exit") {
        (void)shell_.emit_exit_requested();
      }
    } catch (...) {
      // The tray has nobody to report to; the program keeps running.
    }
  }

  void handle_notification_clicked() override {
    try {
      show_main_window();
      if (notification_tag_) (void)shell_.emit_notification_clicked(*notification_tag_);
    } catch (...) {
      // Like the tray's menu: nobody to report to, and the program keeps running.
    }
  }

  bool handle_second_start() override {
    if (ending_.load(std::memory_order_relaxed)) return false;
    try {
      show_main_window();
    } catch (...) {
      // Shown or not, the new start must end: two copies on one data folder is the fault.
    }
    return true;
  }

  bool handle_close_requested(ShellWindow& window) override {
    if (state_.exit_allowed->load(std::memory_order_relaxed)) return false;
    try {
      (void)window.hide();
    } catch (...) {
      // The close stays vetoed even when hiding failed.
    }
    return true;
  }

 private:
  using Body = CommandAnswer (HostImpl::*)(const json& args);
  struct Command {
    std::string_view name;
    Body body;
    bool waits_for_helper = false;  // runs on the sound worker
  };
  static const std::array<Command, 11> kCommands;

  CommandAnswer run(const Command& command, const json& args) {
    // No exception may reach the page's bridge: whatever escapes a body becomes its failure.
    try {
      return (this->*command.body)(args);
    } catch (const std::exception& e) {
      return CommandAnswer::failure(e.what());
    } catch (...) {
      return CommandAnswer::failure("unexpected failure in command " + std::string(command.name));
    }
  }

  CommandAnswer save_session(const json& args) {
    auto token = string_argument(args, "save_session", "token");
    if (!token) return answer_error(token.error());
    auto saved = vault_.save(token.value());
    return saved ? CommandAnswer::success(nullptr) : answer_error(saved.error());
  }

  CommandAnswer load_saved_session(const json&) {
    auto loaded = vault_.load();
    if (!loaded) return answer_error(loaded.error());
    return CommandAnswer::success(loaded.value() ? json(*loaded.value()) : json(nullptr));
  }

  CommandAnswer clear_saved_session(const json&) {
    auto cleared = vault_.clear();
    return cleared ? CommandAnswer::success(nullptr) : answer_error(cleared.error());
  }

  CommandAnswer set_call_active(const json& args) {
    auto active = bool_argument(args, "set_call_active", "active");
    if (!active) return answer_error(active.error());
    state_.call_active->store(active.value(), std::memory_order_relaxed);
    return CommandAnswer::success(nullptr);
  }

  CommandAnswer finish_exit(const json&) {
    exit_cleanly();
    return CommandAnswer::success(nullptr);
  }

  void show_main_window() {
    if (ShellWindow* window = shell_.find_window("main")) {
      (void)window->show();
      (void)window->focus();
    }
  }

  // The one way the program ends: the sound helper first, then no more vetoed closes, then
  // the event loop with status 0. Used by finish_exit and after an installer was started; runs
  // on the sound worker, behind any start still waiting for the helper.
  void exit_cleanly() {
    bridge_.stop_capture();
    state_.exit_allowed->store(true, std::memory_order_relaxed);
    shell_.post_to_gui([&shell = shell_] { shell.exit_application(0); });
  }

  CommandAnswer start_wasapi_capture(const json&) {
    auto format = bridge_.start_capture();
    if (!format) return answer_error(format.error());
    // QJsonObject and JS objects do not keep member order, so the order here carries nothing.
    return CommandAnswer::success(json{{"sample_rate", format.value().sample_rate},
                                       {"channels", format.value().channels},
                                       {"bits_per_sample", format.value().bits_per_sample}});
  }

  CommandAnswer stop_wasapi_capture(const json&) {
    bridge_.stop_capture();
    return CommandAnswer::success(nullptr);
  }

  // The link of a chat line, in the system browser. Only http(s) gets there: anything else is
  // refused as an invalid argument before the system sees it.
  CommandAnswer open_link(const json& args) {
    auto url = web_link_argument(args, "open_link", "url");
    if (!url) return answer_error(url.error());
    if (!link_opener_) return CommandAnswer::failure("opening links is not available in this build");
    auto opened = link_opener_->open(url.value());
    return opened ? CommandAnswer::success(nullptr) : answer_error(opened.error());
  }

  // A system notification through the shell's tray. Its click comes back to the page with the
  // tag (handle_notification_clicked); the texts go as given, the shell fitting their length.
  CommandAnswer show_notification(const json& args) {
    constexpr std::string_view kCommand = "show_notification";
    // Far above what any system shows (the shell shortens); a page sending more is at fault.
    auto title = text_argument(args, kCommand, "title", {.max_bytes = 256, .may_be_empty = false});
    if (!title) return answer_error(title.error());
    auto body = text_argument(args, kCommand, "body", {.max_bytes = 1024});
    if (!body) return answer_error(body.error());
    auto tag = text_argument(args, kCommand, "tag", {.max_bytes = 1024});
    if (!tag) return answer_error(tag.error());
    if (!shell_.show_notification(title.value(), body.value()))
      return CommandAnswer::failure("the notification could not be shown: there is no tray");
    notification_tag_ = std::move(tag).value();
    return CommandAnswer::success(nullptr);
  }

  // The global mute toggle and push-to-talk keys; answers whether this session lets the host
  // hear them (the bindings are kept either way).
  CommandAnswer set_shortcuts(const json& args) {
    auto bindings = shortcut_bindings_argument(args);
    if (!bindings) return answer_error(bindings.error());
    return CommandAnswer::success(key_watch_json(shortcuts_.set(std::move(bindings.value()))));
  }

  CommandAnswer windows_version(const json&) {
    const platform::WindowsVersion version = platform_->windows_version();
    return CommandAnswer::success(json{{"major", version.major}, {"build", version.build}});
  }

  std::shared_ptr<platform::Platform> platform_;
  std::shared_ptr<platform::LinkOpener> link_opener_;
  Shell& shell_;
  AppState state_;
  std::shared_ptr<FrameSink> sink_;
  std::shared_ptr<KeepAwakeStop> keep_awake_stop_ = std::make_shared<KeepAwakeStop>();
  SessionVault vault_;
  SystemAudioBridge bridge_;
  // Declared after everything its tasks use; the destructor ends it before tearing down.
  std::unique_ptr<SerialWorker> sound_worker_ = std::make_unique<SerialWorker>();
  // Set once finish_exit or an installer's exit is under way (read by the shell's thread).
  std::atomic<bool> ending_{false};
  std::unique_ptr<update::UpdateOperations> updates_;
  // The tag of the notification shown last (GUI thread): what its click tells the page.
  std::optional<std::string> notification_tag_;
  // Last: its watcher thread ends first, while everything its events reach is still there.
  ShortcutService shortcuts_;
};

const std::array<HostImpl::Command, 11> HostImpl::kCommands{{
    {"save_session", &HostImpl::save_session},
    {"load_saved_session", &HostImpl::load_saved_session},
    {"clear_saved_session", &HostImpl::clear_saved_session},
    {"set_call_active", &HostImpl::set_call_active},
    {"finish_exit", &HostImpl::finish_exit, true},
    {"start_wasapi_capture", &HostImpl::start_wasapi_capture, true},
    {"stop_wasapi_capture", &HostImpl::stop_wasapi_capture, true},
    {"windows_version", &HostImpl::windows_version},
    {"open_link", &HostImpl::open_link},
    {"show_notification", &HostImpl::show_notification},
    {"set_shortcuts", &HostImpl::set_shortcuts},
}};

}  // namespace

std::unique_ptr<Host> Host::create(std::unique_ptr<platform::Platform> platform, Shell& shell,
                                   HostOptions options) {
  std::shared_ptr<platform::LinkOpener> link_opener =
      options.link_opener ? std::move(options.link_opener) : platform::make_link_opener();
  auto host = std::make_unique<HostImpl>(std::shared_ptr<platform::Platform>(std::move(platform)), shell,
                                         std::move(options.update), options.helper_limits,
                                         std::move(link_opener), std::move(options.global_keys));
  host->start(options.keep_awake_interval);
  return host;
}

}  // namespace tamsell
