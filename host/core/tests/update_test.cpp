// The update service's rules: version precedence, the manifest and the choice of package,
// minisign verification with signatures made by the real minisign program, and what happens
// to a package from download to install.

#include <gtest/gtest.h>

#include "core/update/base64.h"
#include "core/update/minisign.h"
#include "core/update/semver.h"
#include "core/update/signed_release.h"
#include "core/update/update_service.h"
#include "test_support.h"
#include "update_fakes.h"

namespace tamsell {
namespace {

using nlohmann::json;
using update::compare;
using update::parse_semver;

// ---------------------------------------------------------------- versions

struct Precedence {
  const char* lower;
  const char* higher;
};

class SemverPrecedence : public ::testing::TestWithParam<Precedence> {};

TEST_P(SemverPrecedence, OrdersBothWays) {
  const auto lower = parse_semver(GetParam().lower);
  const auto higher = parse_semver(GetParam().higher);
  ASSERT_TRUE(lower && higher);
  EXPECT_EQ(compare(*lower, *higher), std::strong_ordering::less);
  EXPECT_EQ(compare(*higher, *lower), std::strong_ordering::greater);
}

INSTANTIATE_TEST_SUITE_P(Table, SemverPrecedence,
                         ::testing::Values(
                             // The chain of the semantic-versioning rules, step by step.
                             Precedence{"1.0.0-alpha", "1.0.0-alpha.1"},
                             Precedence{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                             Precedence{"1.0.0-alpha.beta", "1.0.0-beta"},
                             Precedence{"1.0.0-beta", "1.0.0-beta.2"},
                             Precedence{"1.0.0-beta.2", "1.0.0-beta.11"},  // numeric, not text order
                             Precedence{"1.0.0-beta.11", "1.0.0-rc.1"}, Precedence{"1.0.0-rc.1", "1.0.0"},
                             Precedence{"0.1.0", "0.2.0-rc.1"}, Precedence{"0.1.0", "0.1.1"},
                             Precedence{"1.9.0", "1.10.0"},  // numbers, not text
                             Precedence{"0.9.9", "1.0.0"}, Precedence{"1.0.0-99", "1.0.0-a"},
                             Precedence{"2.0.0", "10.0.0"}, Precedence{"0.1.0", "18446744073709551615.0.0"}));

TEST(Semver, BuildMetadataDoesNotCount) {
  const auto a = parse_semver("1.2.3+build.7");
  const auto b = parse_semver("1.2.3+other");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compare(*a, *b), std::strong_ordering::equal);
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", " 1.0.0", "1.0.0 ", "1.0.0-", "1.0.0-01",
        "1.0.0-a..b", "1.0.0+", "1.0.0-a_b", "-1.0.0", "1.0.x", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------- Base64

TEST(Base64, DecodesCanonicalTextOnly) {
  EXPECT_EQ(update::decode_base64("aGVsbG8="), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(update::decode_base64("YWI="), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(update::decode_base64(""), std::vector<std::uint8_t>{});
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG8*", "a===", "aGVsbG9=", "=aGV", "aG=sbG8="}) {
    EXPECT_FALSE(update::decode_base64(bad)) << bad;
  }
}

// ---------------------------------------------------------------- the check

constexpr char kEndpoint[] = "https://service.test/updates/latest.json";
// A public key made by minisign once; the check never needs its secret half.
constexpr char kSomeKey[] =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODBGQTEwQTk5MEZGNzBERApSV1RkY1ArUXFSRDZnSStPZ3NJNnQ3"
    "MHFKVG5SeG1mMU1QNTFEc2pKUzUzQlo4bHBhWHlyZm13OAo=";

update::UpdateSettings settings_with_key(std::string key) {
  update::UpdateSettings settings;
  settings.endpoint = kEndpoint;
  settings.public_key_setting = std::move(key);
  settings.running_version = "0.1.0";
  settings.target = {"linux-x86_64", "appimage"};
  return settings;
}

struct CheckCase {
  const char* name;
  int status;
  std::string body;
  // "none", "failure", or the package url the check must pick
  std::string expected;
};

class ManifestTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ManifestTable, CheckAnswers) {
  test::FakeHttps https;
  test::RecordingLauncher launcher;
  auto crypto = platform::make_signature_crypto();
  https.answers[kEndpoint] = {GetParam().status, GetParam().body, ""};
  update::UpdateService service(settings_with_key(kSomeKey), {https, *crypto, launcher});

  const auto checked = service.check(std::chrono::milliseconds(8000));
  ASSERT_EQ(https.requests.size(), 1u);
  EXPECT_EQ(https.requests[0].accept, "application/json");
  EXPECT_EQ(https.requests[0].timeout, std::chrono::milliseconds(8000));
  if (GetParam().expected == "failure") {
    EXPECT_FALSE(checked) << checked.value().value_or(json()).dump();
    return;
  }
  ASSERT_TRUE(checked) << checked.error().message;
  if (GetParam().expected == "none") {
    EXPECT_FALSE(checked.value().has_value());
    return;
  }
  ASSERT_TRUE(checked.value().has_value());
  const json& handle = *checked.value();
  EXPECT_EQ(handle["current_version"], "0.1.0");
  EXPECT_EQ(handle["raw_json"], json::parse(GetParam().body));
  // The picked package is the one the download then fetches.
  https.answers[GetParam().expected] = {500, "", ""};
  EXPECT_FALSE(service.download(handle["handle"].get<update::HandleId>()));
  EXPECT_EQ(https.requests.back().url, GetParam().expected);
  EXPECT_EQ(https.requests.back().accept, "application/octet-stream");
}

const json kEntry = {{"url", "https://service.test/p/plain"}, {"signature", "c2ln"}};

INSTANTIATE_TEST_SUITE_P(
    Table, ManifestTable,
    ::testing::Values(
        CheckCase{"NoContent", 204, "", "none"},
        CheckCase{"ServerError", 500, R"({"version":"9.0.0","url":"https://x/p","signature":"c2ln"})",
                  "failure"},
        CheckCase{"NotFound", 404, "", "failure"}, CheckCase{"Redirected", 302, "", "failure"},
        CheckCase{"BadJson", 200, "{\"version\":", "failure"}, CheckCase{"Array", 200, "[]", "failure"},
        CheckCase{"NoVersion", 200, R"({"url":"https://x/p","signature":"c2ln"})", "failure"},
        CheckCase{"VersionNotText", 200, R"({"version":2,"url":"https://x/p","signature":"c2ln"})",
                  "failure"},
        CheckCase{"VersionNotSemver", 200, R"({"version":"latest","url":"https://x/p","signature":"c2ln"})",
                  "failure"},
        CheckCase{"NotesNotText", 200,
                  R"({"version":"0.2.0","notes":5,"url":"https://x/p","signature":"c2ln"})", "failure"},
        CheckCase{"EqualVersion", 200, R"({"version":"0.1.0","url":"https://x/p","signature":"c2ln"})",
                  "none"},
        CheckCase{"LowerVersion", 200, R"({"version":"0.0.9","url":"https://x/p","signature":"c2ln"})",
                  "none"},
        CheckCase{"PreReleaseOfRunning", 200,
                  R"({"version":"0.1.0-rc.1","url":"https://x/p","signature":"c2ln"})", "none"},
        CheckCase{"TopLevel", 200,
                  R"({"version":"0.2.0","notes":"n","url":"https://x/top","signature":"c2ln"})",
                  "https://x/top"},
        CheckCase{"TopLevelMissingSignature", 200, R"({"version":"0.2.0","url":"https://x/top"})", "failure"},
        CheckCase{"PlatformsBeforeTopLevel", 200,
                  R"({"version":"0.2.0","url":"https://x/top","signature":"c2ln",
                      "platforms":{"linux-x86_64":{"url":"https://x/linux","signature":"c2ln"}}})",
                  "https://x/linux"},
        CheckCase{"InstallerKindKeyFirst", 200,
                  R"({"version":"0.2.0","platforms":{
                      "linux-x86_64":{"url":"https://x/linux","signature":"c2ln"},
                      "linux-x86_64-appimage":{"url":"https://x/appimage","signature":"c2ln"}}})",
                  "https://x/appimage"},
        CheckCase{"TargetMissing", 200,
                  R"({"version":"0.2.0","url":"https://x/top","signature":"c2ln",
                      "platforms":{"windows-x86_64":{"url":"https://x/win","signature":"c2ln"}}})",
                  "failure"},
        CheckCase{"EntryWithoutUrl", 200,
                  R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})", "failure"},
        CheckCase{"PlatformsNotObject", 200, R"({"version":"0.2.0","platforms":[]})", "failure"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(UpdateCheck, FailedRequestFailsTheCheck) {
  test::FakeHttps https;
  test::RecordingLauncher launcher;
  auto crypto = platform::make_signature_crypto();
  https.answers[kEndpoint] = {0, "", "Operation timed out after 8000 milliseconds"};
  update::UpdateService service(settings_with_key(kSomeKey), {https, *crypto, launcher});
  const auto checked = service.check(std::chrono::milliseconds(8000));
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find("timed out"), std::string::npos);
}

// A distribution package's build: whatever the endpoint would offer, the check answers that
// the package manager updates the program, asks nothing and leaves no handle to download.
TEST(UpdateCheck, PackagedBuildLeavesUpdatesToThePackageManager) {
  for (const auto& [status, body] : {std::pair{200, std::string(R"({"version":"9.0.0","url":"https://x/p",
                                                                    "signature":"c2ln"})")},
                                     std::pair{204, std::string()}}) {
    test::FakeHttps https;
    test::RecordingLauncher launcher;
    auto crypto = platform::make_signature_crypto();
    https.answers[kEndpoint] = {status, body, ""};
    auto settings = settings_with_key(kSomeKey);
    settings.from_package_manager = true;
    update::UpdateService service(settings, {https, *crypto, launcher});

    const auto checked = service.check(std::chrono::milliseconds(8000));
    ASSERT_TRUE(checked) << checked.error().message;
    ASSERT_TRUE(checked.value().has_value());
    EXPECT_EQ(*checked.value(), json({{"updates_from", "package-manager"}}));
    EXPECT_TRUE(https.requests.empty()) << https.requests[0].url;
    EXPECT_FALSE(service.download(1));
    EXPECT_FALSE(service.install(1));
    EXPECT_TRUE(launcher.started.empty());
  }
}

// ---------------------------------------------------------------- what a signature names

struct ReleaseCase {
  const char* name;
  const char* trusted_comment;
  const char* offered;  // the manifest's version
  bool accepted;
  const char* failure;  // part of the refusal's text
};

class SignedReleaseRules : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(SignedReleaseRules, BindTheSignatureToTheOfferedRelease) {
  const ReleaseCase& c = GetParam();
  const std::vector<std::string> targets{"linux-x86_64-appimage", "linux-x86_64"};
  const auto running = parse_semver("0.1.0");
  auto checked = update::parse_signed_release(c.trusted_comment);
  if (checked) {
    EXPECT_EQ(checked.value().version + " " + checked.value().target,
              std::string(c.trusted_comment).substr(std::string("tamsell ").size()));
  }
  platform::Result<void> outcome =
      checked ? update::check_signed_release(checked.value(), c.offered, targets, *running, "0.1.0")
              : platform::Result<void>(checked.error());
  ASSERT_EQ(outcome.ok(), c.accepted) << (outcome ? "" : outcome.error().message);
  if (!c.accepted) {
    EXPECT_NE(outcome.error().message.find(c.failure), std::string::npos) << outcome.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedReleaseRules,
    ::testing::Values(
        ReleaseCase{"Plain", "tamsell 0.2.0 linux-x86_64", "0.2.0", true, ""},
        ReleaseCase{"InstallerKindKey", "tamsell 0.2.0 linux-x86_64-appimage", "0.2.0", true, ""},
        ReleaseCase{"PreRelease", "tamsell 0.2.0-rc.1+7 linux-x86_64", "0.2.0-rc.1+7", true, ""},
        ReleaseCase{"OldPackageOfferedAsNew", "tamsell 0.0.1 linux-x86_64", "9.9.9", false,
                    "signed for version 0.0.1, the manifest offers 9.9.9"},
        ReleaseCase{"OtherBuildMetadata", "tamsell 0.2.0+a linux-x86_64", "0.2.0+b", false,
                    "signed for version 0.2.0+a"},
        ReleaseCase{"RunningVersion", "tamsell 0.1.0 linux-x86_64", "0.1.0", false,
                    "not newer than the running"},
        ReleaseCase{"OlderThanRunning", "tamsell 0.0.9 linux-x86_64", "0.0.9", false, "not newer"},
        ReleaseCase{"PreReleaseOfRunning", "tamsell 0.1.0-rc.1 linux-x86_64", "0.1.0-rc.1", false,
                    "not newer"},
        ReleaseCase{"OtherTarget", "tamsell 0.2.0 windows-x86_64", "0.2.0", false,
                    "signed for windows-x86_64"},
        ReleaseCase{"TargetPrefixOnly", "tamsell 0.2.0 linux", "0.2.0", false, "signed for linux,"},
        ReleaseCase{"MinisignDefaultComment", "timestamp:1700000000\tfile:pkg", "0.2.0", false,
                    "names no release"},
        ReleaseCase{"NoTarget", "tamsell 0.2.0", "0.2.0", false, "names no release"},
        ReleaseCase{"EmptyTarget", "tamsell 0.2.0 ", "0.2.0", false, "names no release"},
        ReleaseCase{"DoubleSpace", "tamsell  0.2.0 linux-x86_64", "0.2.0", false, "names no release"},
        ReleaseCase{"ExtraField", "tamsell 0.2.0 linux-x86_64 extra", "0.2.0", false, "names no release"},
        ReleaseCase{"OtherProduct", "other 0.2.0 linux-x86_64", "0.2.0", false, "names no release"},
        ReleaseCase{"VersionNotSemver", "tamsell v0.2.0 linux-x86_64", "v0.2.0", false, "names no release"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---------------------------------------------------------------- signatures

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::MinisignFixture::available()) GTEST_SKIP() << "the minisign program is not installed";
    trusted_setting = fixture.make_key("trusted");
    other_setting = fixture.make_key("other");
    auto key = update::parse_public_key_setting(trusted_setting);
    ASSERT_TRUE(key) << key.error().message;
    trusted = key.value();
  }

  platform::Result<std::string> verify(const std::string& signature, const std::string& data) {
    const platform::Bytes bytes(data.begin(), data.end());
    return update::verify_minisign(*crypto, trusted, signature, bytes);
  }

  test::TempDir dir;
  test::MinisignFixture fixture{dir.path()};
  std::unique_ptr<platform::SignatureCrypto> crypto = platform::make_signature_crypto();
  std::string trusted_setting;
  std::string other_setting;
  update::MinisignPublicKey trusted;
};

// The .minisig text of a Base64 signature with one line replaced.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line) {
  const auto decoded = update::decode_base64(signature);
  std::string text(decoded->begin(), decoded->end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.at(index) = line;
  std::string joined;
  for (const auto& each : lines) joined += each + "\n";
  return test::base64(joined);
}

std::string signature_line(const std::string& signature, std::size_t index) {
  const auto decoded = update::decode_base64(signature);
  std::string text(decoded->begin(), decoded->end());
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST_F(Signatures, SettingIsTheBase64OfThePublicKeyFile) {
  EXPECT_EQ(trusted_setting.size(), 152u);
  EXPECT_FALSE(update::parse_public_key_setting("not a key"));
  EXPECT_FALSE(update::parse_public_key_setting(test::base64("untrusted comment: x\nRWQ=\n")));
}

TEST_F(Signatures, Table) {
  const std::string package = "#!/bin/sh\necho installer\n" + std::string(5000, '\x7f');
  const std::string prehashed = fixture.sign("trusted", package);
  const std::string legacy = fixture.sign("trusted", package, /*legacy=*/true);
  std::string flipped = package;
  flipped[1234] = static_cast<char>(flipped[1234] ^ 0x01);
  const std::string trusted_comment = signature_line(prehashed, 2);

  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    bool accepted;
  };
  const std::vector<Case> cases{
      {"good prehashed", prehashed, package, true},
      {"good legacy", legacy, package, true},
      {"other key", fixture.sign("other", package), package, false},
      {"flipped byte", prehashed, flipped, false},
      {"flipped byte, legacy", legacy, flipped, false},
      {"truncated package", prehashed, package.substr(0, package.size() - 1), false},
      {"flipped trusted comment", with_line(prehashed, 2, trusted_comment + "x"), package, false},
      {"trusted comment of another signature", with_line(prehashed, 2, signature_line(legacy, 2) + " "),
       package, false},
      {"bad Base64", "%%%not base64%%%", package, false},
      {"Base64 of something else", test::base64("hello"), package, false},
      {"empty", "", package, false},
  };
  for (const Case& each : cases) {
    const auto verified = verify(each.signature, each.data);
    EXPECT_EQ(verified.ok(), each.accepted)
        << each.name << ": " << (verified ? "" : verified.error().message);
  }
}

TEST_F(Signatures, AnswersTheTrustedCommentItVerified) {
  const std::string package = "#!/bin/sh\necho installer\n" + std::string(5000, '\x7f');
  const auto verified = verify(fixture.sign("trusted", package), package);
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified.value(), test::kOfferedRelease);
}

TEST_F(Signatures, ForeignKeyIdIsNamed) {
  const auto verified = verify(fixture.sign("other", "data"), "data");
  ASSERT_FALSE(verified);
  EXPECT_NE(verified.error().message.find("another key"), std::string::npos) << verified.error().message;
}

// ---------------------------------------------------------------- download and install

class Packages : public Signatures {
 protected:
  void SetUp() override {
    Signatures::SetUp();
    if (IsSkipped()) return;
    service = std::make_unique<update::UpdateService>(settings_with_key(trusted_setting),
                                                      update::UpdatePorts{https, *crypto, launcher});
  }

  // Publishes `package` signed with `signature` as `version`, under the `platforms` key
  // `entry` (empty: as the top-level package), and answers the check's handle.
  update::HandleId offer(const std::string& package, const std::string& signature,
                         const std::string& version = "0.2.0", const std::string& entry = "linux-x86_64") {
    const json where = {{"url", "https://x/pkg"}, {"signature", signature}};
    json manifest = {{"version", version}};
    if (entry.empty())
      manifest.update(where);
    else
      manifest["platforms"] = {{entry, where}};
    https.answers[kEndpoint] = {200, manifest.dump(), ""};
    https.answers["https://x/pkg"] = {200, package, ""};
    auto checked = service->check(std::chrono::milliseconds(8000));
    EXPECT_TRUE(checked && checked.value());
    return (*checked.value())["handle"].get<update::HandleId>();
  }

  test::FakeHttps https;
  test::RecordingLauncher launcher;
  std::unique_ptr<update::UpdateService> service;
};

TEST_F(Packages, VerifiedPackageIsStartedWithAllItsBytes) {
  const std::string package(70000, 'p');
  const auto handle = offer(package, fixture.sign("trusted", package));
  ASSERT_TRUE(service->download(handle));
  ASSERT_TRUE(service->install(handle));
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0], platform::Bytes(package.begin(), package.end()));
  EXPECT_EQ(launcher.kinds[0], platform::PackageKind::executable);
}

TEST_F(Packages, MsiPackageIsStartedAsOne) {
  const std::string package = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest of the package";
  const auto handle = offer(package, fixture.sign("trusted", package));
  ASSERT_TRUE(service->download(handle));
  ASSERT_TRUE(service->install(handle));
  EXPECT_EQ(launcher.kinds.at(0), platform::PackageKind::msi_package);
}

TEST_F(Packages, RefusedPackageIsNeverStarted) {
  const std::string package = "the real package";
  for (const std::string& signature :
       {fixture.sign("other", package), fixture.sign("trusted", package + "x"), std::string("!!")}) {
    const auto handle = offer(package, signature);
    const auto downloaded = service->download(handle);
    ASSERT_FALSE(downloaded);
    EXPECT_NE(downloaded.error().message.find("refused"), std::string::npos);
    EXPECT_FALSE(service->install(handle));
  }
  EXPECT_TRUE(launcher.started.empty());
}

TEST_F(Packages, OnlyTheReleaseItsSignatureNamesIsInstalled) {
  // Whoever controls the manifest can offer any genuinely signed package under any version
  // and target; only the signed trusted comment tells which release the bytes are.
  struct Case {
    const char* name;
    const char* trusted_comment;
    const char* offered;
    const char* entry;    // platforms key; empty: the top-level package
    const char* failure;  // empty: installed
  };
  const Case cases[] = {
      {"the release offered", "tamsell 0.2.0 linux-x86_64", "0.2.0", "linux-x86_64", ""},
      {"top level, installer kind", "tamsell 0.2.0 linux-x86_64-appimage", "0.2.0", "", ""},
      {"0.0.1 offered as 9.9.9", "tamsell 0.0.1 linux-x86_64", "9.9.9", "linux-x86_64", "version 0.0.1"},
      {"the running version offered as newer", "tamsell 0.1.0 linux-x86_64", "0.2.0", "linux-x86_64",
       "version 0.1.0"},
      {"another target's package", "tamsell 0.2.0 windows-x86_64", "0.2.0", "linux-x86_64", "windows-x86_64"},
      {"another entry's package", "tamsell 0.2.0 linux-x86_64-appimage", "0.2.0", "linux-x86_64",
       "linux-x86_64-appimage"},
      {"no release named", "timestamp:1700000000", "0.2.0", "linux-x86_64", "names no release"},
  };
  const std::string package = "release package";
  for (const Case& c : cases) {
    const std::size_t started = launcher.started.size();
    const auto handle =
        offer(package, fixture.sign("trusted", package, false, c.trusted_comment), c.offered, c.entry);
    const auto downloaded = service->download(handle);
    const auto installed = service->install(handle);
    if (c.failure[0] == '\0') {
      EXPECT_TRUE(downloaded) << c.name << ": " << downloaded.error().message;
      EXPECT_TRUE(installed) << c.name;
      EXPECT_EQ(launcher.started.size(), started + 1) << c.name;
      continue;
    }
    ASSERT_FALSE(downloaded) << c.name;
    EXPECT_NE(downloaded.error().message.find("refused"), std::string::npos) << downloaded.error().message;
    EXPECT_NE(downloaded.error().message.find(c.failure), std::string::npos) << downloaded.error().message;
    EXPECT_FALSE(installed) << c.name;
    EXPECT_EQ(launcher.started.size(), started) << c.name << ": never started";
  }
}

TEST_F(Packages, OversizedOrFailedDownloadIsRefused) {
  const std::string package(2048, 'p');
  auto handle = offer(package, fixture.sign("trusted", package));
  https.answers["https://x/pkg"] = {404, "", ""};
  EXPECT_FALSE(service->download(handle));
  https.answers["https://x/pkg"] = {200, package, ""};
  // The cap reaches the client: the fake refuses a body over it as the real ones do.
  auto settings = settings_with_key(trusted_setting);
  settings.max_package_bytes = 1024;
  update::UpdateService capped(settings, {https, *crypto, launcher});
  const auto checked = capped.check(std::chrono::milliseconds(100));
  ASSERT_TRUE(checked && checked.value());
  EXPECT_FALSE(capped.download((*checked.value())["handle"].get<update::HandleId>()));
  EXPECT_EQ(https.requests.back().max_body_bytes, 1024u);
  EXPECT_FALSE(capped.install((*checked.value())["handle"].get<update::HandleId>()));
  EXPECT_TRUE(launcher.started.empty());
}

TEST_F(Packages, ReleasedHandleIsGone) {
  const std::string package = "pkg";
  const auto handle = offer(package, fixture.sign("trusted", package));
  ASSERT_TRUE(service->download(handle));
  EXPECT_TRUE(service->release(handle));
  EXPECT_FALSE(service->release(handle));
  EXPECT_FALSE(service->install(handle));
  EXPECT_FALSE(service->download(handle));
  EXPECT_TRUE(launcher.started.empty());
}

TEST_F(Packages, InstallerThatCannotStartIsReported) {
  const std::string package = "pkg";
  const auto handle = offer(package, fixture.sign("trusted", package));
  ASSERT_TRUE(service->download(handle));
  launcher.failure = "Exec format error (os error 8)";
  const auto installed = service->install(handle);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "Exec format error (os error 8)");
}

}  // namespace
}  // namespace tamsell
