// Keep-awake on Linux: a systemd-logind inhibitor lock of kind "sleep:idle", held while a call
// is active. logind keeps the lock as long as our copy of its file descriptor stays open.
// Where there is no system bus or no logind (containers, other init systems) nothing happens.

#include <fcntl.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include "platform/posix/posix_parts.h"

namespace tamsell::platform::posix {
namespace {

// A bus that accepts the call but never answers must not stall the worker for the default
// 25 s; the next attempt comes with the next tick anyway.
constexpr std::uint64_t kCallTimeoutMicroseconds = 2'000'000;

int take_inhibitor() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return -1;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
  sd_bus_error error{};  // SD_BUS_ERROR_NULL without its C compound literal
  sd_bus_message* reply = nullptr;
  int fd = -1;
  if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep:idle",
                         "Tamsell", "A call is in progress", "block") >= 0) {
    int borrowed = -1;
    // The descriptor belongs to the reply; keep a copy of our own.
    if (sd_bus_message_read(reply, "h", &borrowed) >= 0) fd = ::fcntl(borrowed, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return fd;
}

}  // namespace

SleepInhibitor::~SleepInhibitor() {
  if (fd_ >= 0) ::close(fd_);
}

void SleepInhibitor::set_required(bool required) {
  if (required && fd_ < 0) {
    fd_ = take_inhibitor();
  } else if (!required && fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tamsell::platform::posix
