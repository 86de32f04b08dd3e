#include "core/shortcuts/shortcuts.h"

#include <utility>

#include "core/arguments.h"
#include "core/shortcuts/key_names.h"

namespace tamsell {
namespace {

using nlohmann::json;
using platform::Result;

constexpr std::string_view kCommand = "set_shortcuts";

// The key of one binding, checked on its own.
Result<std::optional<std::string>> binding_argument(const json& args, std::string_view name) {
  auto key = nullable_string_argument(args, kCommand, name);
  if (!key || !key.value()) return key;
  const std::string& code = *key.value();
  const std::optional<KeyKind> kind = key_kind(code);
  if (!kind) return argument_error(kCommand, name, "`" + code + "` is no key name known to shortcuts");
  if (*kind == KeyKind::modifier)
    return argument_error(kCommand, name,
                          "`" + code + "` is a modifier key, which cannot be a shortcut on its own");
  if (*kind == KeyKind::reserved)
    return argument_error(
        kCommand, name, "`" + code + "` is reserved: it is typed all the time or needed to work the dialogs");
  return key;
}

}  // namespace

Result<ShortcutBindings> shortcut_bindings_argument(const json& args) {
  auto mute = binding_argument(args, "mute");
  if (!mute) return mute.error();
  auto talk = binding_argument(args, "pushToTalk");
  if (!talk) return talk.error();
  if (mute.value() && talk.value() && *mute.value() == *talk.value())
    return argument_error(kCommand, "pushToTalk", "`" + *talk.value() + "` is the same key as `mute`");
  return ShortcutBindings{std::move(mute.value()), std::move(talk.value())};
}

json ShortcutEvent::to_json() const {
  if (action == Action::mute_toggle) return json{{"action", "mute-toggle"}};
  return json{{"action", "push-to-talk"}, {"pressed", pressed}};
}

std::optional<ShortcutEvent> ShortcutTranslator::rebind(ShortcutBindings bindings) {
  const bool talk_kept = talk_held_ && bindings.push_to_talk == bindings_.push_to_talk;
  const bool release = talk_held_ && !talk_kept;
  if (bindings.mute != bindings_.mute) mute_held_ = false;
  talk_held_ = talk_kept;
  bindings_ = std::move(bindings);
  if (release) return ShortcutEvent{ShortcutEvent::Action::push_to_talk, false};
  return std::nullopt;
}

std::optional<ShortcutEvent> ShortcutTranslator::key(std::string_view code, bool pressed) {
  if (bindings_.push_to_talk && code == *bindings_.push_to_talk) {
    if (talk_held_ == pressed) return std::nullopt;  // auto-repeat, or an up never seen down
    talk_held_ = pressed;
    return ShortcutEvent{ShortcutEvent::Action::push_to_talk, pressed};
  }
  if (bindings_.mute && code == *bindings_.mute) {
    const bool toggles = pressed && !mute_held_;
    mute_held_ = pressed;
    if (toggles) return ShortcutEvent{ShortcutEvent::Action::mute_toggle, true};
  }
  return std::nullopt;
}

json key_watch_json(const platform::KeyWatchState& state) {
  if (state.available) return json{{"available", true}};
  json answer{{"available", false}, {"reason", state.reason}};
  if (!state.detail.empty()) answer["detail"] = state.detail;
  return answer;
}

ShortcutService::ShortcutService(std::shared_ptr<platform::GlobalKeys> keys, EventSink sink)
    : keys_(std::move(keys)), sink_(std::move(sink)) {}

ShortcutService::~ShortcutService() {
  if (keys_) keys_->stop();
}

platform::KeyWatchState ShortcutService::set(ShortcutBindings bindings) {
  std::lock_guard<std::mutex> one_at_a_time(set_mutex_);
  const bool wanted = !bindings.empty();
  std::optional<ShortcutEvent> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released = translator_.rebind(std::move(bindings));
  }
  if (released) sink_(*released);
  if (!keys_) return {false, "failed", "no key watcher in this build"};
  if (!wanted) {
    // Outside the lock: the watcher's thread may be waiting for it in on_key.
    if (watching_) keys_->stop();
    watching_ = false;
    return keys_->probe();
  }
  if (watching_) return {true, {}, {}};
  platform::KeyWatchState state =
      keys_->start([this](std::string_view code, bool pressed) { on_key(code, pressed); });
  watching_ = state.available;
  return state;
}

void ShortcutService::on_key(std::string_view code, bool pressed) {
  std::optional<ShortcutEvent> event;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    event = translator_.key(code, pressed);
  }
  if (event) sink_(*event);
}

}  // namespace tamsell
