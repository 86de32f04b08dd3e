#include "private_bus.h"

#include <fstream>
#include <stdexcept>

#include "platform/posix/posix_parts.h"

namespace tamsell::test {

PrivateBus::PrivateBus(const std::filesystem::path& dir) {
  const auto config = dir / "bus.conf";
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << (dir / "bus").string()
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                           "</policy></busconfig>";
  auto spawned = platform::posix::spawn_child(
      "/usr/bin/dbus-daemon", {"--config-file=" + config.string(), "--nofork", "--print-address=1"});
  if (!spawned) throw std::runtime_error(spawned.error().message);
  daemon_ = std::move(spawned.value().process);
  // The daemon prints its address once it listens.
  std::uint8_t byte = 0;
  while (address_.empty() || address_.back() != '\n') {
    auto got = spawned.value().output->read(std::span<std::uint8_t>(&byte, 1));
    if (!got || got.value() == 0) throw std::runtime_error("dbus-daemon did not start");
    address_.push_back(static_cast<char>(byte));
  }
  address_.pop_back();
}

PrivateBus::~PrivateBus() { (void)daemon_->terminate(1); }

sd_bus* connect_bus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    throw std::runtime_error("cannot connect to the private bus");
  }
  return bus;
}

BusService::BusService(const std::string& address, const char* name) : bus_(connect_bus(address)) {
  if (sd_bus_request_name(bus_, name, 0) < 0) throw std::runtime_error(std::string("cannot own ") + name);
}

void BusService::start() {
  thread_ = std::thread([this] {
    while (!stop_) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      sd_bus_wait(bus_, 20'000);
    }
  });
}

void BusService::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

BusService::~BusService() {
  stop();
  sd_bus_flush_close_unref(bus_);
}

}  // namespace tamsell::test
