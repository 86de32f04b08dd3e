// The Windows side of the update service under real Win32 calls: the installer start through
// the shell's open operation, WinHTTP's refusals and time limit, libgcrypt's primitives.

#include <windows.h>
#include <winsock2.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/update_platform.h"
#include "win_test_support.h"

namespace tamsell::platform::win::testing {
namespace {

std::string read_file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InstallerStart : public TempDirTest {};

TEST_F(InstallerStart, ExecutableRunsWithTheUpdateArgument) {
  const auto log = dir_ / "installer.log";
  ASSERT_TRUE(SetEnvironmentVariableW(L"TAMSELL_TEST_INSTALLER_LOG", log.c_str()));
  const std::string installer = read_file_text(exe_dir() / "tamsell-win-test-installer.exe");
  ASSERT_FALSE(installer.empty());
  LauncherOptions options;
  options.temp_dir = dir_;
  auto launcher = make_package_launcher(options);
  const auto started = launcher->start_installer(bytes_of(installer), PackageKind::executable);
  ASSERT_TRUE(started) << started.error().message;

  std::string line;
  for (int i = 0; i < 200 && line.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    line = read_file_text(log);
  }
  EXPECT_NE(line.find("/UPDATE"), std::string::npos) << line;
  EXPECT_NE(line.find("tamsell-update-"), std::string::npos) << line;
}

TEST_F(InstallerStart, PackageThatCannotBeStartedFailsAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::string bytes;
    PackageKind kind;
    const char* refusal;  // the reason given before anything is written, if any
  };
  const Case cases[] = {
      {"text as a program", "this is not a Windows program", PackageKind::executable,
       "neither an MSI package nor a Windows program"},
      {"text as an MSI package", "this is not an MSI package", PackageKind::msi_package,
       "not an MSI package"},
      {"empty", "", PackageKind::executable, "neither an MSI package nor a Windows program"},
      // Looks like a program, so it is written and handed to the shell, which cannot start it.
      {"broken program", "MZ" + std::string(200, '\x01'), PackageKind::executable, nullptr},
  };
  LauncherOptions options;
  options.temp_dir = dir_;
  auto launcher = make_package_launcher(options);
  for (const Case& each : cases) {
    const auto started = launcher->start_installer(bytes_of(each.bytes), each.kind);
    ASSERT_FALSE(started) << each.name;
    if (each.refusal != nullptr) {
      EXPECT_NE(started.error().message.find(each.refusal), std::string::npos)
          << each.name << ": " << started.error().message;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << each.name;
  }
}

// The MSI package of the tests (test_package.wxs) installs installed.txt under
// %LOCALAPPDATA%\TamsellTestPackage and records its TAMSELL_UPDATE property in the registry.
class MsiInstall : public TempDirTest {
 protected:
  static constexpr const wchar_t* kKey = L"Software\\TamsellTestPackage";

  void SetUp() override {
    TempDirTest::SetUp();
    wchar_t local[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    installed_ =
        std::filesystem::path(std::wstring(local, length)) / L"TamsellTestPackage" / L"installed.txt";
    // Whatever an earlier run left would pass for this run's install.
    uninstall();
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    std::error_code ignored;
    std::filesystem::remove(installed_, ignored);
  }

  void TearDown() override {
    uninstall();
    TempDirTest::TearDown();
  }

  static std::filesystem::path package() { return exe_dir() / L"tamsell-win-test-package.msi"; }

  // msiexec's quiet removal of the test package, waited for; nothing to remove is no failure.
  static void uninstall() {
    std::wstring command = L"msiexec.exe /x \"" + package().wstring() + L"\" /qn";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
      return;
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }

  // The TAMSELL_UPDATE value the package recorded, or empty while there is none.
  static std::wstring recorded_property() {
    wchar_t value[64];
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"UpdateRun", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
      return {};
    return value;
  }

  std::filesystem::path installed_;
};

TEST_F(MsiInstall, PackageIsInstalledByMsiexecWithTheUpdateProperty) {
  const std::string msi = read_file_text(package());
  ASSERT_GT(msi.size(), 8u) << "wixl builds " << package().string();
  LauncherOptions options;
  options.temp_dir = dir_;
  auto launcher = make_package_launcher(options);
  const auto started = launcher->start_installer(bytes_of(msi), PackageKind::msi_package);
  ASSERT_TRUE(started) << started.error().message;

  // The launcher returns once msiexec runs; the installation itself takes a moment.
  std::wstring recorded;
  for (int i = 0; i < 600 && (recorded.empty() || !std::filesystem::exists(installed_)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    recorded = recorded_property();
  }
  EXPECT_TRUE(std::filesystem::exists(installed_)) << installed_.string();
  EXPECT_EQ(recorded, L"1") << "TAMSELL_UPDATE=1 reached the installation";
  // The package msiexec opened is the one written to the temporary folder, as an .msi file.
  bool written = false;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    written = written || (entry.path().extension() == L".msi" && read_file_text(entry.path()) == msi);
  EXPECT_TRUE(written);
}

TEST(WinHttps, RefusesPlainHttpAndFailsOnAClosedPort) {
  auto client = make_https_client();
  HttpsRequest request;
  request.accept = "application/json";
  request.max_body_bytes = 1024;
  request.timeout = std::chrono::milliseconds(3000);
  request.url = "http://127.0.0.1/updates/latest.json";
  EXPECT_FALSE(client->get(request));
  request.url = "https://127.0.0.1:1/updates/latest.json";
  EXPECT_FALSE(client->get(request));
}

TEST(WinHttps, AnExtraCaFileIsRefusedRatherThanIgnored) {
  HttpsOptions options;
  options.extra_ca_file = std::filesystem::path("ca.pem");
  auto client = make_https_client(options);
  HttpsRequest request;
  request.url = "https://127.0.0.1:1/updates/latest.json";
  request.accept = "application/json";
  request.max_body_bytes = 1024;
  request.timeout = std::chrono::milliseconds(3000);
  const auto answer = client->get(request);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().message.find("extra CA file ca.pem is not supported"), std::string::npos)
      << answer.error().message;
}

TEST(WinHttps, StalledEndpointFailsWithinItsTimeLimit) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  auto client = make_https_client();
  HttpsRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/updates/latest.json";
  request.accept = "application/json";
  request.max_body_bytes = 1024;
  request.timeout = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->get(request));  // accepted by the kernel, never answered
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  closesocket(listener);
  WSACleanup();
}

TEST(GcryptOnWindows, KnownAnswers) {
  auto crypto = make_signature_crypto();
  // RFC 8032, Ed25519 test 1: the empty message.
  const std::array<std::uint8_t, 32> key{0xd7, 0x5a, 0x98, 0x01, 0x82, 0xb1, 0x0a, 0xb7, 0xd5, 0x4b, 0xfe,
                                         0xd3, 0xc9, 0x64, 0x07, 0x3a, 0x0e, 0xe1, 0x72, 0xf3, 0xda, 0xa6,
                                         0x23, 0x25, 0xaf, 0x02, 0x1a, 0x68, 0xf7, 0x07, 0x51, 0x1a};
  std::array<std::uint8_t, 64> signature{
      0xe5, 0x56, 0x43, 0x00, 0xc3, 0x60, 0xac, 0x72, 0x90, 0x86, 0xe2, 0xcc, 0x80, 0x6e, 0x82, 0x8a,
      0x84, 0x87, 0x7f, 0x1e, 0xb8, 0xe5, 0xd9, 0x74, 0xd8, 0x73, 0xe0, 0x65, 0x22, 0x49, 0x01, 0x55,
      0x5f, 0xb8, 0x82, 0x15, 0x90, 0xa3, 0x3b, 0xac, 0xc6, 0x1e, 0x39, 0x70, 0x1c, 0xf9, 0xb4, 0x6b,
      0xd2, 0x5b, 0xf5, 0xf0, 0x59, 0x5b, 0xbe, 0x24, 0x65, 0x51, 0x41, 0x43, 0x8e, 0x7a, 0x10, 0x0b};
  EXPECT_TRUE(crypto->ed25519_verify(key, signature, {}));
  signature[10] ^= 1;
  EXPECT_FALSE(crypto->ed25519_verify(key, signature, {}));
  // BLAKE2b-512("abc"), RFC 7693 appendix A: first and last bytes.
  const std::array<std::uint8_t, 3> abc{'a', 'b', 'c'};
  const auto digest = crypto->blake2b_512(abc);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest.value()[0], 0xBA);
  EXPECT_EQ(digest.value()[1], 0x80);
  EXPECT_EQ(digest.value()[63], 0x23);
}

}  // namespace
}  // namespace tamsell::platform::win::testing
