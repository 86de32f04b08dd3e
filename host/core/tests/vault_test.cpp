// The session vault over the real platform of this OS (Linux here, Win32 under Wine), confined
// to a temporary folder.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/vault/session_vault.h"
#include "test_support.h"

namespace tamsell {
namespace {

class Vault : public ::testing::Test {
 protected:
  std::filesystem::path folder() { return dir.path() / "data" / "ru.hollowbright.tamsell"; }
  std::filesystem::path file() { return folder() / "session.dpapi"; }

  test::TempDir dir;
  std::unique_ptr<platform::Platform> platform = test::confined_platform(dir.path());
  SessionVault vault{*platform};
};

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(Vault, SaveThenLoadGivesBackTheSameText) {
  for (const std::string& token :
       {std::string("a"), std::string("eyJhbGciOiJFUzI1NiJ9.payload.sig"), std::string("токен-ß-日本-😀"),
        std::string(" spaces kept \n"), std::string("nul\0inside", 10)}) {
    ASSERT_TRUE(vault.save(token)) << token;
    auto loaded = vault.load();
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(*loaded.value(), token);
  }
}

TEST_F(Vault, FileHoldsNoPlainToken) {
  const std::string token = "plain-secret-refresh-token";
  ASSERT_TRUE(vault.save(token));
  const std::string stored = test::read_text(file());
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(token), std::string::npos);
}

struct SizeCase {
  std::string token;
  bool accepted;
};

TEST_F(Vault, TokenSizeIsCountedInBytes) {
  ASSERT_TRUE(vault.save("previous"));
  const SizeCase cases[] = {
      {std::string(4096, 'x'), true}, {std::string(4097, 'x'), false},  {"", false},
      {repeat("ж", 2048), true},      {repeat("ж", 2049), false},       {repeat("€", 1365) + "x", true},
      {repeat("😀", 1024), true},      {repeat("😀", 1024) + "x", false},
  };
  for (const auto& c : cases) {
    auto saved = vault.save(c.token);
    EXPECT_EQ(saved.ok(), c.accepted) << c.token.size() << " bytes";
    if (c.accepted) {
      EXPECT_EQ(*vault.load().value(), c.token);
      ASSERT_TRUE(vault.save("previous"));
    } else {
      EXPECT_EQ(saved.error().message, "invalid session token");
      EXPECT_EQ(*vault.load().value(), "previous") << "a refused token leaves the saved one";
    }
  }
}

TEST_F(Vault, MissingFileOrFolderMeansNothingSaved) {
  auto loaded = vault.load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_FALSE(loaded.value().has_value());
  EXPECT_FALSE(std::filesystem::exists(folder())) << "a load creates nothing";
  EXPECT_TRUE(vault.clear()) << "clearing with no folder at all";
}

TEST_F(Vault, SaveCreatesTheMissingFolders) {
  ASSERT_FALSE(std::filesystem::exists(dir.path() / "data"));
  auto saved = vault.save("t");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(file()));
  EXPECT_FALSE(std::filesystem::exists(folder() / "session.tmp"));
}

TEST_F(Vault, ClearTwiceSucceedsBothTimes) {
  ASSERT_TRUE(vault.save("t"));
  EXPECT_TRUE(vault.clear());
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_TRUE(vault.clear());
  EXPECT_FALSE(vault.load().value().has_value());
}

TEST_F(Vault, ClearLeavesAStaleTemporaryFile) {
  ASSERT_TRUE(vault.save("t"));
  test::write_bytes(folder() / "session.tmp", {1, 2, 3});
  EXPECT_TRUE(vault.clear());
  EXPECT_EQ(test::read_bytes(folder() / "session.tmp"), (std::vector<std::uint8_t>{1, 2, 3}));
}

std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().filename().string());
  }
  return found;
}

TEST_F(Vault, SaveReplacesTheOldFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(vault.save("first"));
  test::write_bytes(folder() / "session.tmp", std::vector<std::uint8_t>(9000, 0xAB));
  ASSERT_TRUE(vault.save("second"));
  EXPECT_EQ(temporary_files(folder()), std::vector<std::string>{"session.tmp"})
      << "a stale one is left alone";
  EXPECT_EQ(*vault.load().value(), "second");
}

// Two writers at once (two vaults here; two program copies in the field) each save in full:
// the last rename wins and a load always finds one whole token.
TEST_F(Vault, ConcurrentSavesAllSucceed) {
  constexpr int kWriters = 4;
  constexpr int kSaves = 40;
  std::vector<std::string> failures[kWriters];
  {
    std::vector<std::jthread> writers;
    writers.reserve(kWriters);
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        SessionVault own{*platform};
        for (int i = 0; i < kSaves; ++i) {
          auto saved = own.save("writer-" + std::to_string(w));
          if (!saved) failures[w].push_back(saved.error().message);
        }
      });
    }
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], std::vector<std::string>{}) << "writer " << w;
  EXPECT_EQ(vault.load().value().value_or("").rfind("writer-", 0), 0u);
  EXPECT_EQ(temporary_files(folder()), std::vector<std::string>{});
}

TEST_F(Vault, DamagedFileFailsToOpenAndStaysInPlace) {
  std::filesystem::create_directories(folder());
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {0x00}, std::vector<std::uint8_t>(64, 0x5A), {'h', 'e', 'l', 'l', 'o'}, {}};
  for (const auto& bytes : damaged) {
    test::write_bytes(file(), bytes);
    auto loaded = vault.load();
    ASSERT_FALSE(loaded) << bytes.size() << " bytes";
    EXPECT_EQ(loaded.error().message, "Windows could not protect the session token");
    EXPECT_EQ(test::read_bytes(file()), bytes) << "a load never changes the file";
  }
}

TEST_F(Vault, TamperedFileFailsToOpen) {
  ASSERT_TRUE(vault.save("token-to-tamper-with"));
  auto bytes = test::read_bytes(file());
  bytes[bytes.size() / 2] ^= 0x01;
  test::write_bytes(file(), bytes);
  auto loaded = vault.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "Windows could not protect the session token");
}

TEST_F(Vault, ProtectedBytesThatAreNotUtf8AreRefused) {
  std::filesystem::create_directories(folder());
  const std::vector<std::uint8_t> not_utf8 = {'o', 'k', 0xC3, 0x28};
  auto sealed = platform->protect(not_utf8);
  ASSERT_TRUE(sealed) << sealed.error().message;
  test::write_bytes(file(), sealed.value());
  auto loaded = vault.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "saved session is invalid");
  EXPECT_EQ(test::read_bytes(file()), sealed.value());
}

// The write or the rename fails: the OS's text comes back, the saved session stays, and the
// temporary file is gone.
TEST_F(Vault, FailedWriteOrRenameLeavesTheSavedSession) {
  struct Failing final : test::ForwardingPlatform {
    using ForwardingPlatform::ForwardingPlatform;
    bool fail_write = false;
    platform::Result<void> write_file(const std::filesystem::path& file,
                                      std::span<const std::uint8_t> data) override {
      auto written = inner_->write_file(file, data);
      if (fail_write) return platform::Error{"write refused"};
      return written;
    }
    platform::Result<void> replace_file(const std::filesystem::path&, const std::filesystem::path&) override {
      return platform::Error{"rename refused"};
    }
  };
  ASSERT_TRUE(vault.save("kept"));
  for (const bool fail_write : {true, false}) {
    Failing failing{test::confined_platform(dir.path())};
    failing.fail_write = fail_write;
    SessionVault broken{failing};
    auto saved = broken.save("lost");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, fail_write ? "write refused" : "rename refused");
    EXPECT_EQ(*vault.load().value(), "kept");
    EXPECT_EQ(temporary_files(folder()), std::vector<std::string>{});
  }
}

TEST_F(Vault, ReadFailureOtherThanAbsenceIsReported) {
  // session.dpapi being a folder: it exists, but cannot be read as a file.
  std::filesystem::create_directories(file());
  auto loaded = vault.load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message, "Windows could not protect the session token");
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  EXPECT_FALSE(vault.clear()) << "deleting fails for another reason than absence";
}

TEST_F(Vault, AnythingButARegularFileIsRefusedWithoutWaiting) {
  // A FIFO put in the saved session's place held the program at start-up inside open(),
  // waiting for a writer that never came.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool save_replaces_it;
  };
  std::vector<Case> cases{
      {"folder", [](const auto& at) { std::filesystem::create_directory(at); }, false},
  };
#ifndef _WIN32
  cases.push_back({"FIFO", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, true});
  // A link to a session saved elsewhere is not followed either.
  cases.push_back({"link",
                   [&](const auto& at) {
                     ASSERT_TRUE(vault.save("elsewhere"));
                     std::filesystem::rename(at, dir.path() / "elsewhere.dpapi");
                     std::filesystem::create_symlink(dir.path() / "elsewhere.dpapi", at);
                   },
                   true});
#endif
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    c.make(file());
    auto loading = std::async(std::launch::async, [&] { return vault.load(); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
#ifndef _WIN32
      // Let the stuck open() go (a writer appears and leaves) before failing.
      const int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
#endif
      loading.wait();
      ADD_FAILURE() << c.name << ": loading waited on it";
      continue;
    }
    const auto loaded = loading.get();
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message, "saved session is not a regular file") << c.name;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(file())))
        << c.name << ": left in place";
    EXPECT_EQ(vault.save("fresh").ok(), c.save_replaces_it) << c.name;
    if (c.save_replaces_it) {
      EXPECT_EQ(vault.load().value().value_or(""), "fresh") << c.name;
    }
  }
}

class UnresolvablePlatform final : public test::ForwardingPlatform {
 public:
  UnresolvablePlatform(std::unique_ptr<platform::Platform> inner,
                       platform::Result<std::filesystem::path> data)
      : ForwardingPlatform(std::move(inner)), data_(std::move(data)) {}
  platform::Result<std::filesystem::path> app_data_dir() override { return data_; }
  platform::Result<platform::Bytes> protect(std::span<const std::uint8_t> plain) override {
    if (fail_protect) return platform::Error{"refused"};
    return inner_->protect(plain);
  }
  bool fail_protect = false;

 private:
  platform::Result<std::filesystem::path> data_;
};

TEST_F(Vault, UnknownDataFolderFailsEveryCommandWithTheResolverText) {
  UnresolvablePlatform broken(test::confined_platform(dir.path()), platform::Error{"no roaming folder"});
  SessionVault unresolvable(broken);
  EXPECT_EQ(unresolvable.save("t").error().message, "no roaming folder");
  EXPECT_EQ(unresolvable.load().error().message, "no roaming folder");
  EXPECT_EQ(unresolvable.clear().error().message, "no roaming folder");
}

TEST_F(Vault, PathWithoutFolderIsAnInvalidDataPath) {
  UnresolvablePlatform bare(test::confined_platform(dir.path()), std::filesystem::path());
  EXPECT_EQ(SessionVault(bare).save("t").error().message, "invalid data path");
}

TEST_F(Vault, ProtectionFailureHasItsOwnText) {
  UnresolvablePlatform refusing(test::confined_platform(dir.path()), folder());
  refusing.fail_protect = true;
  EXPECT_EQ(SessionVault(refusing).save("t").error().message, "Windows could not protect the session token");
  EXPECT_FALSE(std::filesystem::exists(folder())) << "nothing touched on disk";
}

TEST(Utf8, StrictDecoding) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xD0\xB6", true},           // ж
      {"\xE2\x82\xAC", true},       // €
      {"\xF0\x9F\x98\x80", true},   // 😀
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC3\x28", false},          // bad continuation
      {"\xE2\x82", false},          // cut short
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\x80", false},
  };
  for (const auto& [bytes, valid] : cases)
    EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace tamsell
