#pragma once
// Global shortcuts of the call: a mute toggle and a push-to-talk key, heard in any program. The
// core keeps and checks the bindings and turns the backend's raw presses into the page's
// events; the OS backend (platform/global_keys.h) only names keys.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/global_keys.h"
#include "platform/platform.h"

namespace tamsell {

struct ShortcutBindings {
  std::optional<std::string> mute;          // one toggle per press
  std::optional<std::string> push_to_talk;  // pressed / released
  bool empty() const { return !mute && !push_to_talk; }
};

// The arguments of set_shortcuts: {mute: name|null, pushToTalk: name|null}, both present. A
// name must be a known key that is neither a modifier nor reserved, and the two must differ.
platform::Result<ShortcutBindings> shortcut_bindings_argument(const nlohmann::json& args);

// What the page is told: {"action":"mute-toggle"} or {"action":"push-to-talk","pressed":b}.
struct ShortcutEvent {
  enum class Action { mute_toggle, push_to_talk };
  Action action;
  bool pressed = true;
  nlohmann::json to_json() const;
  bool operator==(const ShortcutEvent&) const = default;
};

// Raw presses to events. A key counts as held from its first down to its up, so auto-repeat
// downs in between give nothing: push-to-talk says pressed once and released once, the mute
// toggles once per press.
class ShortcutTranslator {
 public:
  // The new bindings; a push-to-talk key held while it loses its binding is released (the
  // page would otherwise stay unmuted with nobody holding the key).
  std::optional<ShortcutEvent> rebind(ShortcutBindings bindings);
  std::optional<ShortcutEvent> key(std::string_view code, bool pressed);

 private:
  ShortcutBindings bindings_;
  bool mute_held_ = false;
  bool talk_held_ = false;
};

// The state set_shortcuts answers: {"available":true} or {"available":false,"reason":...}.
nlohmann::json key_watch_json(const platform::KeyWatchState& state);

// Owns the backend: watches while any key is bound, stops when none is.
class ShortcutService {
 public:
  using EventSink = std::function<void(const ShortcutEvent&)>;
  ShortcutService(std::shared_ptr<platform::GlobalKeys> keys, EventSink sink);
  ~ShortcutService();
  ShortcutService(const ShortcutService&) = delete;
  ShortcutService& operator=(const ShortcutService&) = delete;

  // Any thread but the watcher's. Answers what the session allows; the bindings are kept
  // even when it allows nothing.
  platform::KeyWatchState set(ShortcutBindings bindings);

 private:
  void on_key(std::string_view code, bool pressed);

  std::shared_ptr<platform::GlobalKeys> keys_;
  EventSink sink_;
  std::mutex set_mutex_;  // one set() at a time
  bool watching_ = false;
  std::mutex mutex_;  // the translator, shared with the watcher's thread
  ShortcutTranslator translator_;
};

}  // namespace tamsell
