// The POSIX instance claim for real: the flock that decides who runs (also after a kill, and
// not inherited by children) and the local socket a new start asks through.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "platform/instance_platform.h"
#include "test_support.h"

extern char** environ;

namespace tamsell {
namespace {

using platform::InstanceClaim;
using platform::InstanceReply;
using std::chrono::milliseconds;

std::unique_ptr<InstanceClaim> claim_in(const std::filesystem::path& dir,
                                        std::string_view key = "0123456789abcdef") {
  auto claim = platform::make_instance_claim(key, {dir});
  if (!claim) throw std::runtime_error(claim.error().message);
  return std::move(claim).value();
}

bool takes(InstanceClaim& claim) {
  auto taken = claim.try_take();
  if (!taken) throw std::runtime_error(taken.error().message);
  return taken.value();
}

// A socket bound at the claim's endpoint that serves one request; `answer` says what to write
// back (nothing: the connection stays open, unanswered, for longer than the asks here wait).
class FakeHolder {
 public:
  FakeHolder(const std::string& path, std::string answer) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0)
      throw std::runtime_error("cannot serve " + path);
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return request_.set_value("");
      char buffer[64] = {};
      const ssize_t got = ::recv(peer, buffer, sizeof buffer - 1, 0);
      request_.set_value(got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "");
      if (!answer.empty()) (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::usleep(300 * 1000);
      ::close(peer);
    });
  }
  ~FakeHolder() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  FakeHolder(const FakeHolder&) = delete;
  FakeHolder& operator=(const FakeHolder&) = delete;
  std::string request() { return request_.get_future().get(); }

 private:
  int fd_ = -1;
  std::promise<std::string> request_;
  std::thread thread_;
};

TEST(InstanceClaimPosix, OneHolderPerKeyUntilItLetsGo) {
  test::TempDir dir;
  auto first = claim_in(dir.path());
  auto second = claim_in(dir.path());
  auto other_folder = claim_in(dir.path(), "fedcba9876543210");
  EXPECT_TRUE(takes(*first));
  EXPECT_TRUE(takes(*first)) << "the holder keeps it";
  EXPECT_FALSE(takes(*second));
  EXPECT_TRUE(takes(*other_folder)) << "another data folder runs beside it";
  first.reset();
  EXPECT_TRUE(takes(*second));
}

TEST(InstanceClaimPosix, AKilledHolderBlocksNothing) {
  test::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = claim_in(dir.path());
    ::_exit(takes(*held) ? (::pause(), 0) : 3);
  }
  auto claim = claim_in(dir.path());
  for (int i = 0; i < 200 && takes(*claim); ++i) {
    claim = claim_in(dir.path());  // the child has not taken it yet: let go and look again
    ::usleep(10 * 1000);
  }
  ASSERT_FALSE(takes(*claim)) << "the child holds the claim";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(takes(*claim));
}

TEST(InstanceClaimPosix, ChildrenDoNotInheritTheClaim) {
  // An installer started by the running copy outlives it; it must not hold the claim that the
  // new version needs.
  test::TempDir dir;
  auto claim = claim_in(dir.path());
  ASSERT_TRUE(takes(*claim));
  char program[] = "/bin/sleep";
  char seconds[] = "5";
  char* argv[] = {program, seconds, nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);
  claim.reset();
  EXPECT_TRUE(takes(*claim_in(dir.path())));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(InstanceClaimPosix, AskToShowReadsTheHoldersAnswer) {
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
    InstanceReply expected;
  };
  const Case cases[] = {
      {"shown", "shown\n", true, InstanceReply::shown},
      {"exiting", "exiting\n", true, InstanceReply::exiting},
      {"garbage", "what?\n", false, {}},
      {"silence", "", false, {}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    auto claim = claim_in(dir.path());
    FakeHolder holder(claim->endpoint(), c.reply);
    auto reply = claim->ask_to_show(milliseconds(150));
    EXPECT_EQ(holder.request(), "show\n") << c.name;
    ASSERT_EQ(reply.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(reply.value(), c.expected) << c.name;
    }
  }
}

TEST(InstanceClaimPosix, AskToShowFailsWhenNobodyServesTheSocket) {
  test::TempDir dir;
  auto claim = claim_in(dir.path());
  EXPECT_FALSE(claim->ask_to_show(milliseconds(200)).ok()) << "no socket file";
  // A socket file left by a killed holder: bound once, nobody listens any more.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, claim->endpoint().c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_FALSE(claim->ask_to_show(milliseconds(200)).ok()) << "stale socket file";
  EXPECT_TRUE(takes(*claim)) << "the stale file does not hold the claim";
}

TEST(InstanceClaimPosix, RuntimeFolderIsTheUsersPrivateOne) {
  test::TempDir dir;
  test::ScopedEnv env;
  const auto private_dir = dir.path() / "private";
  const auto open_dir = dir.path() / "open";
  std::filesystem::create_directory(private_dir);
  std::filesystem::create_directory(open_dir);
  ::chmod(private_dir.c_str(), 0700);
  ::chmod(open_dir.c_str(), 0777);
  const std::string fallback = "/tmp/tamsell-" + std::to_string(::getuid()) + "/";

  env.set("XDG_RUNTIME_DIR", private_dir.string());
  auto inside = platform::make_instance_claim("0123456789abcdef");
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ(inside.value()->endpoint(), (private_dir / "tamsell-0123456789abcdef.sock").string());

  // Private, but too long for a socket name (108 bytes with its end).
  const auto deep_dir = private_dir / std::string(100, 'd');
  std::filesystem::create_directory(deep_dir);
  ::chmod(deep_dir.c_str(), 0700);
  for (const std::string& value :
       {open_dir.string(), std::string("relative/run"), deep_dir.string(), std::string()}) {
    if (value.empty())
      env.unset("XDG_RUNTIME_DIR");
    else
      env.set("XDG_RUNTIME_DIR", value);
    auto claim = platform::make_instance_claim("0123456789abcdef");
    ASSERT_TRUE(claim) << claim.error().message;
    EXPECT_EQ(claim.value()->endpoint().rfind(fallback, 0), 0u)
        << value << " -> " << claim.value()->endpoint();
  }
}

}  // namespace
}  // namespace tamsell
