// The POSIX instance claim for real: the flock in the data folder that decides who runs (also
// after a kill, whatever socket folder each start finds, and not inherited by children) and
// the local socket a new start asks through.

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

// A claim of the data folder dir/data whose socket goes into dir/<run>.
std::unique_ptr<InstanceClaim> claim_in(const std::filesystem::path& dir, const std::string& run = "run",
                                        const std::string& data = "data") {
  std::filesystem::create_directories(dir / run);
  auto claim = platform::make_instance_claim(dir / data, "0123456789abcdef", {dir / run, std::nullopt});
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
  // What the asker wrote; empty when nobody came (the wait is long: a failure, not a pace).
  std::string request() {
    auto request = request_.get_future();
    if (request.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "";
    return request.get();
  }

 private:
  int fd_ = -1;
  std::promise<std::string> request_;
  std::thread thread_;
};

TEST(InstanceClaimPosix, OneHolderPerDataFolderUntilItLetsGo) {
  test::TempDir dir;
  auto first = claim_in(dir.path());
  auto second = claim_in(dir.path());
  // Started from another environment (no $XDG_RUNTIME_DIR, another one): still the same data.
  auto elsewhere = claim_in(dir.path(), "other-run");
  auto other_folder = claim_in(dir.path(), "run", "other-data");
  EXPECT_TRUE(takes(*first));
  EXPECT_TRUE(takes(*first)) << "the holder keeps it";
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "data" / "instance.lock"))
      << "made with its folder";
  EXPECT_FALSE(takes(*second));
  EXPECT_FALSE(takes(*elsewhere)) << "another socket folder does not make another claim";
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
    auto held = claim_in(dir.path());
    ASSERT_TRUE(takes(*held));
    // The later start finds the socket through the lock file, even from another environment.
    auto later = claim_in(dir.path(), "other-run");
    FakeHolder holder(held->endpoint(), c.reply);
    auto reply = later->ask_to_show(milliseconds(150));
    EXPECT_EQ(holder.request(), "show\n") << c.name;
    ASSERT_EQ(reply.ok(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(reply.value(), c.expected) << c.name;
    }
  }
}

TEST(InstanceClaimPosix, AskToShowFailsWhenNobodyServesTheSocket) {
  test::TempDir dir;
  auto held = claim_in(dir.path());
  auto later = claim_in(dir.path());
  EXPECT_FALSE(later->ask_to_show(milliseconds(200)).ok()) << "no lock file yet";
  ASSERT_TRUE(takes(*held));
  EXPECT_FALSE(later->ask_to_show(milliseconds(200)).ok()) << "no socket file";
  // A socket file left by a killed holder: bound once, nobody listens any more.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, held->endpoint().c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_FALSE(later->ask_to_show(milliseconds(200)).ok()) << "stale socket file";
  held.reset();
  EXPECT_TRUE(takes(*later)) << "the stale file does not hold the claim";
}

TEST(InstanceClaimPosix, SocketFolderIsTheUsersPrivateOne) {
  test::TempDir dir;
  test::ScopedEnv env;
  const auto private_dir = dir.path() / "private";
  const auto open_dir = dir.path() / "open";
  const auto base = dir.path() / "tmp";
  for (const auto& folder : {private_dir, open_dir, base}) std::filesystem::create_directory(folder);
  ::chmod(private_dir.c_str(), 0700);
  ::chmod(open_dir.c_str(), 0777);
  const auto usual = base / ("tamsell-" + std::to_string(::getuid()));
  const auto endpoint_taken = [&](const std::string& data) {
    auto claim = platform::make_instance_claim(dir.path() / data, "0123456789abcdef", {std::nullopt, base});
    if (!claim) throw std::runtime_error(claim.error().message);
    if (!takes(*claim.value())) throw std::runtime_error("not taken");
    return claim.value()->endpoint();
  };

  env.set("XDG_RUNTIME_DIR", private_dir.string());
  EXPECT_EQ(endpoint_taken("a"), (private_dir / "tamsell-0123456789abcdef.sock").string());

  // Private, but too long for a socket name (108 bytes with its end).
  const auto deep_dir = private_dir / std::string(100, 'd');
  std::filesystem::create_directory(deep_dir);
  ::chmod(deep_dir.c_str(), 0700);
  int n = 0;
  for (const std::string& value :
       {open_dir.string(), std::string("relative/run"), deep_dir.string(), std::string()}) {
    if (value.empty())
      env.unset("XDG_RUNTIME_DIR");
    else
      env.set("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(endpoint_taken("b" + std::to_string(n++)), (usual / "tamsell-0123456789abcdef.sock").string())
        << value;
  }
  struct stat info {};
  ASSERT_EQ(::lstat(usual.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceClaimPosix, AFolderAnotherUserMadeFirstNeitherBlocksNorSplitsTheClaim) {
  // Another local user made <base>/tamsell-<uid> first: it is no place for this user's socket,
  // yet the claim holds and a later start still reaches the running copy.
  test::TempDir dir;
  test::ScopedEnv env;
  env.unset("XDG_RUNTIME_DIR");
  const auto base = dir.path() / "tmp";
  const auto foreign = base / ("tamsell-" + std::to_string(::getuid()));
  std::filesystem::create_directories(foreign);
  // As root the folder is given away; as anyone else it is left open to all, which no user's
  // private folder is either.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  ::chmod(foreign.c_str(), 0777);

  const auto claim_of = [&] {
    auto claim = platform::make_instance_claim(dir.path() / "data", "0123456789abcdef", {std::nullopt, base});
    if (!claim) throw std::runtime_error(claim.error().message);
    return std::move(claim).value();
  };
  auto first = claim_of();
  auto second = claim_of();
  ASSERT_TRUE(takes(*first));
  EXPECT_FALSE(takes(*second)) << "never two copies on one data folder";
  const std::filesystem::path socket = first->endpoint();
  ASSERT_FALSE(socket.empty());
  EXPECT_NE(socket.parent_path(), foreign);
  EXPECT_EQ(socket.parent_path().parent_path(), base);
  struct stat info {};
  ASSERT_EQ(::lstat(socket.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  FakeHolder holder(first->endpoint(), "shown\n");
  auto reply = second->ask_to_show(milliseconds(2000));
  EXPECT_EQ(holder.request(), "show\n");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply.value(), InstanceReply::shown);
}

}  // namespace
}  // namespace tamsell
