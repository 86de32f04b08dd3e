// The POSIX platform's own behaviour: folders, token sealing and its key stores, child
// processes, and the logind inhibitor against a stand-in logind on a private bus.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

#include "platform/posix/posix_parts.h"
#include "private_bus.h"
#include "test_support.h"

namespace tamsell {
namespace {

using namespace std::chrono_literals;
using platform::PlatformOptions;

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// --- folders ---

TEST(PosixFolders, DataFolderFollowsXdgDataHome) {
  test::ScopedEnv env;
  env.set("HOME", "/home/someone");
  env.set("XDG_DATA_HOME", "/srv/data");
  EXPECT_EQ(platform::make_platform()->app_data_dir().value(), "/srv/data/ru.hollowbright.tamsell");
  env.set("XDG_DATA_HOME", "relative/data");  // not absolute: ignored, as XDG says
  EXPECT_EQ(platform::make_platform()->app_data_dir().value(),
            "/home/someone/.local/share/ru.hollowbright.tamsell");
  env.unset("XDG_DATA_HOME");
  EXPECT_EQ(platform::make_platform()->app_data_dir().value(),
            "/home/someone/.local/share/ru.hollowbright.tamsell");
}

TEST(PosixFolders, ResourceFolderIsTheFolderOfTheRunningProgram) {
  auto folder = platform::make_platform()->resource_dir();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::exists(folder.value() / "tamsell_platform_posix_tests"));
}

TEST(PosixFiles, AbsenceIsMarkedNotFound) {
  test::TempDir dir;
  auto platform = test::confined_platform(dir.path());
  EXPECT_TRUE(platform->read_file(dir.path() / "missing").error().not_found);
  EXPECT_TRUE(platform->read_file(dir.path() / "no-folder" / "missing").error().not_found);
  EXPECT_TRUE(platform->remove_file(dir.path() / "missing").error().not_found);
  auto missing = platform->read_file(dir.path() / "missing");
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(PosixFiles, WrittenFilesAreReadableByTheUserOnly) {
  test::TempDir dir;
  auto platform = test::confined_platform(dir.path());
  ASSERT_TRUE(platform->write_file(dir.path() / "f", bytes_of("abc")));
  EXPECT_EQ(mode_of(dir.path() / "f"), 0600u);
  EXPECT_EQ(platform->read_file(dir.path() / "f").value(), bytes_of("abc"));
}

// --- sealing ---

class Sealing : public ::testing::Test {
 protected:
  void SetUp() override { env.unset("DBUS_SESSION_BUS_ADDRESS"); }
  std::unique_ptr<platform::Platform> platform_with_keys(const std::filesystem::path& keys,
                                                         bool keyring = false) {
    PlatformOptions options;
    options.key_dir = keys;
    options.desktop_keyring = keyring;
    return platform::make_platform(options);
  }
  test::TempDir dir;
  test::ScopedEnv env;
};

TEST_F(Sealing, BlobIsVersionedAndTheKeyFileIsPrivate) {
  auto platform = platform_with_keys(dir.path() / "keys");
  const auto plain = bytes_of("refresh-token");
  auto sealed = platform->protect(plain);
  ASSERT_TRUE(sealed) << sealed.error().message;
  ASSERT_EQ(sealed.value().size(), 2 + 12 + plain.size() + 16);
  EXPECT_EQ(sealed.value()[0], 1) << "format version";
  EXPECT_EQ(sealed.value()[1], 2) << "key from the key file";
  EXPECT_EQ(mode_of(dir.path() / "keys"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "keys" / "session.key"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "keys" / "session.key"), 32u);

  auto again = platform->protect(plain);
  EXPECT_NE(again.value(), sealed.value()) << "a fresh nonce every time";
  // Another start of the program (a new platform) opens it with the same key file.
  EXPECT_EQ(platform_with_keys(dir.path() / "keys")->unprotect(sealed.value()).value(), plain);
}

TEST_F(Sealing, AnotherKeyOrAnAlteredHeaderDoesNotOpen) {
  auto sealed = platform_with_keys(dir.path() / "keys")->protect(bytes_of("t")).value();
  auto stranger = platform_with_keys(dir.path() / "other-keys");
  ASSERT_TRUE(stranger->protect(bytes_of("x")));  // gives the stranger a key of its own
  EXPECT_FALSE(stranger->unprotect(sealed));

  auto own = platform_with_keys(dir.path() / "keys");
  for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{5}, sealed.size() - 1}) {
    auto altered = sealed;
    altered[at] ^= 0x01;
    EXPECT_FALSE(own->unprotect(altered)) << "byte " << at;
  }
  EXPECT_FALSE(own->unprotect(std::vector<std::uint8_t>(sealed.begin(), sealed.begin() + 20)));
}

TEST_F(Sealing, OpeningNeverCreatesAKey) {
  auto sealed = platform_with_keys(dir.path() / "keys")->protect(bytes_of("t")).value();
  std::filesystem::remove_all(dir.path() / "keys");
  EXPECT_FALSE(platform_with_keys(dir.path() / "keys")->unprotect(sealed));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "keys"));
}

TEST_F(Sealing, DamagedKeyFileIsRefused) {
  auto platform = platform_with_keys(dir.path() / "keys");
  auto sealed = platform->protect(bytes_of("t")).value();
  test::write_bytes(dir.path() / "keys" / "session.key", std::vector<std::uint8_t>(31, 7));
  EXPECT_FALSE(platform->unprotect(sealed));
  EXPECT_FALSE(platform->protect(bytes_of("t"))) << "a damaged key is not silently replaced";
}

TEST_F(Sealing, WithoutASessionBusTheKeyFileServes) {
  auto sealed = platform_with_keys(dir.path() / "keys", true)->protect(bytes_of("t"));
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed.value()[1], 2);
}

TEST_F(Sealing, SessionBusWithoutSecretServiceFallsBackToTheKeyFile) {
  test::PrivateBus bus(dir.path());
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  const auto started = std::chrono::steady_clock::now();
  auto sealed = platform_with_keys(dir.path() / "keys", true)->protect(bytes_of("t"));
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed.value()[1], 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "an absent service answers at once";
}

TEST_F(Sealing, SecretServiceThatNeverAnswersDoesNotHang) {
  test::PrivateBus bus(dir.path());
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // Owns the service's name and then never reads a message.
  sd_bus* silent = test::connect_bus(bus.address());
  ASSERT_GE(sd_bus_request_name(silent, "org.freedesktop.secrets", 0), 0);

  const auto started = std::chrono::steady_clock::now();
  auto sealed = platform_with_keys(dir.path() / "keys", true)->protect(bytes_of("t"));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed.value()[1], 2);
  EXPECT_LT(took, 10s);
  sd_bus_flush_close_unref(silent);
}

// --- child processes ---

TEST(PosixProcesses, MissingProgramGivesTheSystemText) {
  auto spawned =
      platform::make_platform()->spawn("/nonexistent/tamsell-audio-loopback", {"1", "excludetree", "-"});
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message, "No such file or directory (os error 2)");
}

TEST(PosixProcesses, WritingToAnEndedChildFailsWithoutEndingTheHost) {
  test::ScopedEnv env;
  env.set("TAMSELL_TEST_LOOPBACK_MODE", "exit_before");
  auto spawned = platform::make_platform()->spawn(test::test_loopback_program(), {});
  ASSERT_TRUE(spawned) << spawned.error().message;
  auto& child = *spawned.value().process;
  EXPECT_EQ(child.wait().value(), 0);
  EXPECT_EQ(child.wait().value(), 0) << "a second wait answers the same";
  const std::uint8_t zero[1] = {0};
  auto written = child.write_stdin(zero);
  ASSERT_FALSE(written) << "the pipe has no reader any more";
  EXPECT_EQ(written.error().message, "Broken pipe (os error 32)");
  EXPECT_TRUE(child.terminate(1)) << "terminating an ended child is harmless";
}

TEST(PosixProcesses, TerminateEndsAChildThatIgnoresTheEndRequest) {
  test::ScopedEnv env;
  env.set("TAMSELL_TEST_LOOPBACK_MODE", "ignore_end");
  auto spawned = platform::make_platform()->spawn(test::test_loopback_program(), {});
  ASSERT_TRUE(spawned);
  auto& child = *spawned.value().process;
  std::uint8_t header[8];
  ASSERT_EQ(spawned.value().output->read(header).value(), 8u);
  const std::uint8_t zero[1] = {0};
  ASSERT_TRUE(child.write_stdin(zero));
  child.close_stdin();
  child.close_stdin();
  ASSERT_TRUE(child.terminate(1));
  EXPECT_EQ(child.wait().value(), 128 + 9) << "killed by SIGKILL";
}

// --- keep-awake: a stand-in logind on a private "system" bus ---

class FakeLogind final : public test::BusService {
 public:
  explicit FakeLogind(const std::string& address) : BusService(address, "org.freedesktop.login1") {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &FakeLogind::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             vtable, this);
    start();
  }
  ~FakeLogind() override {
    stop();
    for (int fd : held_) ::close(fd);
  }

  int calls() const { return calls_; }
  std::string last_what() {
    std::lock_guard<std::mutex> lock(mutex_);
    return what_ + "/" + mode_;
  }
  // True while the client still holds the lock it was given last. A release is waited for a
  // moment, since the bus daemon may drop its copy of the descriptor a little later.
  bool lock_held(std::chrono::milliseconds grace = 0ms) {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (held_.empty()) return false;
      fd = held_.back();
    }
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(grace.count())) == 0;
  }

 private:
  static int inhibit(sd_bus_message* call, void* self_pointer, sd_bus_error*) {
    auto* self = static_cast<FakeLogind*>(self_pointer);
    const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
    sd_bus_message_read(call, "ssss", &what, &who, &why, &mode);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -errno;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->what_ = what;
      self->mode_ = mode;
      self->held_.push_back(ends[0]);
    }
    ++self->calls_;
    // Like logind: the client gets one end; when every copy of it is closed, the lock ends.
    const int replied = sd_bus_reply_method_return(call, "h", ends[1]);
    ::close(ends[1]);
    return replied;
  }

  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::string what_, mode_;
  std::vector<int> held_;
};

TEST(PosixKeepAwake, HoldsASleepIdleInhibitorOnlyWhileRequired) {
  test::TempDir dir;
  test::PrivateBus bus(dir.path());
  test::ScopedEnv env;
  env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  FakeLogind logind(bus.address());
  platform::posix::SleepInhibitor inhibitor;

  inhibitor.set_required(true);
  ASSERT_TRUE(inhibitor.held());
  EXPECT_EQ(logind.calls(), 1);
  EXPECT_EQ(logind.last_what(), "sleep:idle/block");
  EXPECT_TRUE(logind.lock_held());

  inhibitor.set_required(true);
  EXPECT_EQ(logind.calls(), 1) << "the held lock is kept, not taken again";

  inhibitor.set_required(false);
  EXPECT_FALSE(inhibitor.held());
  EXPECT_FALSE(logind.lock_held(5s)) << "logind sees the lock released";

  inhibitor.set_required(true);
  EXPECT_EQ(logind.calls(), 2);
  EXPECT_TRUE(logind.lock_held());
}

TEST(PosixKeepAwake, NoLogindMeansNothingHeldAndNoFailure) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  platform::posix::SleepInhibitor inhibitor;
  inhibitor.set_required(true);
  EXPECT_FALSE(inhibitor.held());

  test::PrivateBus bus(dir.path());  // a bus, but nobody owns org.freedesktop.login1
  env.set("DBUS_SYSTEM_BUS_ADDRESS", bus.address());
  inhibitor.set_required(true);
  EXPECT_FALSE(inhibitor.held());
  inhibitor.set_required(false);
}

}  // namespace
}  // namespace tamsell
