#include "pulse_capture.h"

#include <charconv>
#include <cstring>

#include "process_tree.h"

namespace tamsell::loopback {

struct PulseCapture::Monitor {
  PulseCapture* owner;
  std::uint32_t sink_input;
  pa_stream* stream = nullptr;
};

namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, 44100, 2};
constexpr std::uint32_t kFrameBytes = 4;

void forget(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace

PulseCapture::PulseCapture(pa_mainloop_api* api, pid_t excluded_root, Mixer& mixer, Callbacks callbacks)
    : excluded_root_(excluded_root), mixer_(mixer), callbacks_(std::move(callbacks)) {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tamsell system sound");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "ru.hollowbright.tamsell.loopback");
  context_ = pa_context_new_with_proplist(api, "Tamsell system sound", props);
  pa_proplist_free(props);
}

PulseCapture::~PulseCapture() {
  drop_all();
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
}

bool PulseCapture::connect() {
  if (context_ == nullptr) return false;
  pa_context_set_state_callback(context_, &PulseCapture::on_context_state, this);
  return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseCapture::on_context_state(pa_context* context, void* self_ptr) {
  auto* self = static_cast<PulseCapture*>(self_ptr);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      pa_context_set_subscribe_callback(context, &PulseCapture::on_event, self);
      forget(pa_context_subscribe(
          context,
          static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER),
          nullptr, nullptr));
      self->callbacks_.ready();
      self->refresh_default_sink();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      self->callbacks_.fatal(std::string("sound server connection ended: ") +
                             pa_strerror(pa_context_errno(context)));
      break;
    default:
      break;
  }
}

void PulseCapture::on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                            void* self_ptr) {
  auto* self = static_cast<PulseCapture*>(self_ptr);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    self->refresh_default_sink();  // the user may have picked another output
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      self->drop(index);
    } else {  // new, or changed (moved to another sink, new properties)
      forget(pa_context_get_sink_input_info(context, index, &PulseCapture::on_sink_input, self));
    }
  }
}

void PulseCapture::refresh_default_sink() {
  forget(pa_context_get_server_info(context_, &PulseCapture::on_server_info, this));
}

void PulseCapture::on_server_info(pa_context* context, const pa_server_info* info, void* self_ptr) {
  auto* self = static_cast<PulseCapture*>(self_ptr);
  if (info == nullptr || info->default_sink_name == nullptr) {
    self->drop_all();
    self->sink_ = PA_INVALID_INDEX;
    return;
  }
  forget(
      pa_context_get_sink_info_by_name(context, info->default_sink_name, &PulseCapture::on_sink_info, self));
}

void PulseCapture::on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self_ptr) {
  auto* self = static_cast<PulseCapture*>(self_ptr);
  if (eol != 0 || info == nullptr) return;
  if (info->index != self->sink_) {
    self->drop_all();
    self->sink_ = info->index;
    self->monitor_source_ = info->monitor_source;
  }
  forget(pa_context_get_sink_input_info_list(context, &PulseCapture::on_sink_input, self));
}

void PulseCapture::on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* self_ptr) {
  if (eol != 0 || info == nullptr) return;
  static_cast<PulseCapture*>(self_ptr)->consider(*info);
}

void PulseCapture::consider(const pa_sink_input_info& info) {
  const bool wanted = info.sink == sink_ && sink_ != PA_INVALID_INDEX && !excluded(info);
  const bool recording = monitors_.count(info.index) != 0;
  if (wanted && !recording) record(info.index);
  if (!wanted && recording) drop(info.index);
}

bool PulseCapture::excluded(const pa_sink_input_info& info) const {
  // Clients report their own process id; a stream without one cannot be attributed and is
  // recorded (it is not the host's: libpulse in the host's tree always sets it).
  const char* text = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  if (text == nullptr) return false;
  long pid = 0;
  const auto [end, error] = std::from_chars(text, text + std::strlen(text), pid);
  if (error != std::errc() || *end != '\0' || pid <= 0) return false;
  return in_tree(static_cast<pid_t>(pid), excluded_root_);
}

void PulseCapture::record(std::uint32_t sink_input) {
  pa_stream* stream = pa_stream_new(context_, "Tamsell system sound", &kSpec, nullptr);
  if (stream == nullptr) return;
  auto monitor = std::make_unique<Monitor>(Monitor{this, sink_input, stream});
  // Only this input's sound, taken from the sink's monitor before it is mixed there.
  pa_stream_set_monitor_stream(stream, sink_input);
  pa_stream_set_read_callback(stream, &PulseCapture::on_stream_read, monitor.get());
  pa_stream_set_state_callback(stream, &PulseCapture::on_stream_state, monitor.get());
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = kSpec.rate / 100 * kFrameBytes;  // 10 ms pieces keep the mix's delay low
  const std::string source = std::to_string(monitor_source_);
  if (pa_stream_connect_record(
          stream, source.c_str(), &attr,
          static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY)) < 0) {
    pa_stream_unref(stream);
    return;
  }
  mixer_.add_stream(sink_input);
  monitors_[sink_input] = std::move(monitor);
}

void PulseCapture::drop(std::uint32_t sink_input) {
  const auto it = monitors_.find(sink_input);
  if (it == monitors_.end()) return;
  pa_stream* stream = it->second->stream;
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  monitors_.erase(it);
  mixer_.remove_stream(sink_input);
}

void PulseCapture::drop_all() {
  while (!monitors_.empty()) drop(monitors_.begin()->first);
}

void PulseCapture::on_stream_read(pa_stream* stream, std::size_t, void* monitor_ptr) {
  auto* monitor = static_cast<Monitor*>(monitor_ptr);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    if (data == nullptr) {
      monitor->owner->mixer_.push_silence(monitor->sink_input, bytes / kFrameBytes);
    } else {
      monitor->owner->mixer_.push(monitor->sink_input, std::span(static_cast<const std::int16_t*>(data),
                                                                 bytes / sizeof(std::int16_t)));
    }
    pa_stream_drop(stream);
  }
}

void PulseCapture::on_stream_state(pa_stream* stream, void* monitor_ptr) {
  const auto state = pa_stream_get_state(stream);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  auto* monitor = static_cast<Monitor*>(monitor_ptr);
  // The input went away or moved; a move comes back through its change event.
  monitor->owner->drop(monitor->sink_input);
}

}  // namespace tamsell::loopback
