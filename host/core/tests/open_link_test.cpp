// open_link: which links reach the system browser, and what the page hears back.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/link_check.h"
#include "platform/link_opener.h"
#include "test_support.h"

namespace tamsell {
namespace {

using nlohmann::json;

struct LinkCase {
  const char* what;
  std::string url;
  bool opened;
};

std::vector<LinkCase> link_cases() {
  const std::string host = "https://example.test/";
  return {
      {"http", "http://example.test", true},
      {"https with path, query and fragment", "https://example.test/a/b?x=1&y=%20#top", true},
      {"upper-case scheme", "HTTPS://EXAMPLE.TEST/", true},
      {"mixed-case scheme", "hTtP://example.test/", true},
      {"a port", "https://example.test:8443/x", true},
      {"an encoded Cyrillic host and path", "https://xn--80ak6aa92e.xn--p1ai/%D0%BF", true},
      {"query right after the host", "https://example.test?q=1", true},
      {"the longest link", host + std::string(kMaxLinkBytes - host.size(), 'a'), true},
      {"one byte too long", host + std::string(kMaxLinkBytes - host.size() + 1, 'a'), false},
      {"very long", host + std::string(1 << 20, 'a'), false},
      {"javascript:", "javascript:alert(1)", false},
      {"javascript: looking like http", "javascript://example.test/%0Aalert(1)", false},
      {"file:", "file:///etc/passwd", false},
      {"data:", "data:text/html,<script>alert(1)</script>", false},
      {"mailto:", "mailto:anna@example.test", false},
      {"a program's own scheme", "tamsell://app/index.html", false},
      {"ftp", "ftp://example.test/", false},
      {"no scheme", "example.test/page", false},
      {"scheme-relative", "//example.test/", false},
      {"http without slashes", "http:example.test", false},
      {"no host", "https://", false},
      {"no host before the path", "https:///etc/passwd", false},
      {"only a port", "https://:443/", false},
      {"only user info", "https://anna@/", false},
      {"a backslash", "https://example.test\\@evil.test/", false},
      {"a blank inside", "https://example.test/a b", false},
      {"a leading blank", " https://example.test/", false},
      {"a newline", "https://example.test/\n", false},
      {"a tab", "https://example.test/\tx", false},
      {"a NUL byte", std::string("https://example.test/\0x", 23), false},
      {"DEL", "https://example.test/\x7f", false},
      {"unencoded Cyrillic", "https://пример.рф/", false},
      {"empty", "", false},
  };
}

TEST(LinkCheck, OnlyHttpAndHttpsLinksPass) {
  for (const auto& c : link_cases()) EXPECT_EQ(is_web_link(c.url), c.opened) << c.what;
}

// The stand-in for the system: records what it was given, or fails as told.
class RecordingOpener final : public platform::LinkOpener {
 public:
  platform::Result<void> open(const std::string& url) override {
    opened.push_back(url);
    if (failure) return platform::Error{*failure};
    return {};
  }
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

class OpenLink : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions options;
    options.link_opener = opener;
    host = Host::create(test::confined_platform(dir.path()), shell, options);
  }

  test::TempDir dir;
  test::FakeShell shell;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<Host> host;
};

TEST_F(OpenLink, HandsAcceptedLinksOverUnchangedAndRefusesTheRestAsAnArgument) {
  std::vector<std::string> want;
  for (const auto& c : link_cases()) {
    const auto answer = test::dispatch(*host, "open_link", json{{"url", c.url}});
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(answer->ok, c.opened) << c.what;
    if (c.opened) {
      EXPECT_TRUE(answer->value.is_null()) << c.what;
      want.push_back(c.url);
    } else {
      EXPECT_EQ(answer->value,
                json("invalid argument `url` of command `open_link`: expected an http or https link"))
          << c.what;
    }
  }
  EXPECT_EQ(opener->opened, want) << "a refused link never reaches the system";
}

TEST_F(OpenLink, MissingOrMistypedUrlFailsLikeAnyArgument) {
  for (const json& args :
       {json::object(), json{{"url", nullptr}}, json{{"url", 5}}, json{{"URL", "https://x.test"}},
        json{{"url", json::array({"https://x.test"})}}, json(nullptr)}) {
    const auto answer = test::dispatch(*host, "open_link", args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok) << args.dump();
    const std::string text = answer->value.get<std::string>();
    EXPECT_EQ(text.rfind("invalid argument `url` of command `open_link`: ", 0), 0U) << text;
  }
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(OpenLink, TheSystemsFailureIsTheAnswer) {
  opener->failure = "xdg-open was not found on PATH";
  const auto answer = test::dispatch(*host, "open_link", json{{"url", "https://example.test/"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, json("xdg-open was not found on PATH"));
}

}  // namespace
}  // namespace tamsell
