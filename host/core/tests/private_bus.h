#pragma once
// A private D-Bus daemon and a small base for stand-in services on it, for the POSIX platform
// tests: the code under test then talks to a bus and services the test made, never the
// machine's own.

#include <systemd/sd-bus.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace tamsell::test {

// A dbus-daemon listening in `dir`. Its configuration names no service folder, so nothing on
// it is activatable: a service exists only if a test provides it.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& dir);
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<platform::ChildProcess> daemon_;
  std::string address_;
};

// A client connection to the bus at `address`; throws when it cannot connect.
sd_bus* connect_bus(const std::string& address);

// Owns `name` on the bus and serves its objects on a thread of its own. Subclasses register
// their vtables in their constructor, then call start(); their destructor calls stop() first,
// so no call reaches a half-destroyed object.
class BusService {
 public:
  BusService(const std::string& address, const char* name);
  virtual ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

 protected:
  void start();
  void stop();
  sd_bus* bus_;

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace tamsell::test
