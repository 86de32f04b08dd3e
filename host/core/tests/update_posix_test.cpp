// The Linux side of the update service with real calls: libcurl against a local TLS server
// (openssl s_server) and the start of a downloaded installer.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/update_platform.h"
#include "test_support.h"

extern char** environ;

namespace tamsell {
namespace {

using platform::HttpsRequest;

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A CA, a server certificate for "localhost" only, and openssl s_server handing out the files
// of its folder.
class TlsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string d = "'" + dir.path().string() + "'";
    run("cd " + d +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem"
        " -days 2 -subj /CN=test-ca -addext basicConstraints=critical,CA:TRUE 2>/dev/null"
        " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key"
        " -out server.csr -subj /CN=localhost 2>/dev/null"
        " && printf 'subjectAltName=DNS:localhost\\n' > ext"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem"
        " -days 2 -extfile ext 2>/dev/null");
    std::filesystem::create_directories(dir.path() / "www");
    port = free_port();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, (dir.path() / "www").c_str());
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string cert = (dir.path() / "server.pem").string();
    const std::string key = (dir.path() / "server.key").string();
    const std::string accept = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args{"openssl", "s_server", "-WWW", "-accept", accept,
                                  "-cert",   cert,       "-key", key};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&server, "openssl", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string seen;
    char buffer[256];
    while (seen.find("ACCEPT") == std::string::npos) {
      const ssize_t got = ::read(out[0], buffer, sizeof(buffer));
      ASSERT_GT(got, 0) << "openssl s_server did not start: " << seen;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    server_output = out[0];
  }

  void TearDown() override {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    if (server_output >= 0) ::close(server_output);
  }

  HttpsRequest request(const std::string& host, const std::string& path) {
    HttpsRequest r;
    r.url = "https://" + host + ":" + std::to_string(port) + path;
    r.accept = "application/octet-stream";
    r.timeout = std::chrono::milliseconds(5000);
    r.max_body_bytes = 1 << 20;
    return r;
  }

  std::unique_ptr<platform::HttpsClient> trusting_client() {
    platform::HttpsOptions options;
    options.extra_ca_file = dir.path() / "ca.pem";
    return platform::make_https_client(options);
  }

  test::TempDir dir;
  int port = 0;
  pid_t server = 0;
  int server_output = -1;
};

TEST_F(TlsServer, TrustedServerGivesEveryByte) {
  std::vector<std::uint8_t> package(300000);
  for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<std::uint8_t>(i * 7);
  test::write_bytes(dir.path() / "www" / "package.bin", package);
  const auto answer = trusting_client()->get(request("localhost", "/package.bin"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer.value().status, 200);
  EXPECT_EQ(answer.value().body, package);
}

TEST_F(TlsServer, RefusesUntrustedCertificatesWrongHostNamesPlainHttpAndOversizedBodies) {
  test::write_bytes(dir.path() / "www" / "package.bin", std::vector<std::uint8_t>(4096, 1));
  auto untrusting = platform::make_https_client();
  const auto untrusted = untrusting->get(request("localhost", "/package.bin"));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
  // The certificate names localhost, not the address.
  EXPECT_FALSE(trusting_client()->get(request("127.0.0.1", "/package.bin")));
  auto plain = request("localhost", "/package.bin");
  plain.url.replace(0, 5, "http");
  EXPECT_FALSE(trusting_client()->get(plain));
  auto capped = request("localhost", "/package.bin");
  capped.max_body_bytes = 4095;
  const auto oversized = trusting_client()->get(capped);
  ASSERT_FALSE(oversized);
  EXPECT_NE(oversized.error().message.find("larger"), std::string::npos);
}

TEST(Https, StalledEndpointFailsWithinItsTimeLimit) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  HttpsRequest stalled;
  stalled.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/updates/latest.json";
  stalled.accept = "application/json";
  stalled.timeout = std::chrono::milliseconds(1500);
  stalled.max_body_bytes = 1024;
  const auto start = std::chrono::steady_clock::now();
  const auto answer = platform::make_https_client()->get(stalled);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(listener);
  ASSERT_FALSE(answer);
  EXPECT_LT(took, std::chrono::seconds(8)) << answer.error().message;
}

TEST(InstallerStartPosix, RunsThePackageWithTheUpdateArgument) {
  test::TempDir dir;
  const auto log = dir.path() / "ran.log";
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + log.string() +
                             "'\nstat -c %a \"$0\" >> '" + log.string() + "'\n";
  platform::LauncherOptions options;
  options.temp_dir = dir.path();
  auto launcher = platform::make_package_launcher(options);
  const auto started = launcher->start_installer(std::vector<std::uint8_t>(script.begin(), script.end()),
                                                 platform::PackageKind::executable);
  ASSERT_TRUE(started) << started.error().message;
  std::string text;
  for (int i = 0; i < 200 && text.find("\n700\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    text = test::read_text(log);
  }
  EXPECT_NE(text.find((dir.path() / "tamsell-update-").string()), std::string::npos) << text;
  EXPECT_NE(text.find("\n--update\n700\n"), std::string::npos) << text;
}

TEST(InstallerStartPosix, PackageThatCannotRunFailsAndIsRemoved) {
  test::TempDir dir;
  platform::LauncherOptions options;
  options.temp_dir = dir.path();
  auto launcher = platform::make_package_launcher(options);
  const std::string garbage = "\x01\x02 not a program";
  EXPECT_FALSE(launcher->start_installer(std::vector<std::uint8_t>(garbage.begin(), garbage.end()),
                                         platform::PackageKind::executable));
  EXPECT_FALSE(
      launcher->start_installer(std::vector<std::uint8_t>(8, 0), platform::PackageKind::msi_package));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tamsell
