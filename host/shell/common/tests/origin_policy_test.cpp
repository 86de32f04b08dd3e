// The app-page check and the content policy text.
#include <gtest/gtest.h>

#include "app_origin.h"
#include "content_policy.h"

namespace tamsell::shell {
namespace {

TEST(AppOrigin, OnlyTheOriginItselfCounts) {
  const AppOrigin app{"https://app.tamsell.invalid"};
  struct Case {
    const char* url;
    bool inside;
    const char* path;
  };
  const Case cases[] = {
      {"https://app.tamsell.invalid", true, "/"},
      {"https://app.tamsell.invalid/", true, "/"},
      {"https://app.tamsell.invalid/index.html", true, "/index.html"},
      {"https://app.tamsell.invalid/assets/index-1a2b.js?v=1#top", true, "/assets/index-1a2b.js"},
      {"https://app.tamsell.invalid?x", true, "/"},
      {"https://app.tamsell.invalid.evil.example/index.html", false, ""},
      {"https://app.tamsell.invalid@evil.example/", false, ""},
      {"https://app.tamsell.invalid:8443/", false, ""},
      {"http://app.tamsell.invalid/", false, ""},
      {"https://evil.example/https://app.tamsell.invalid/", false, ""},
      {"about:blank", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.contains(c.url), c.inside) << c.url;
    EXPECT_EQ(app.path_of(c.url), c.path) << c.url;
  }
  EXPECT_EQ(app.start_page(), "https://app.tamsell.invalid/index.html");
}

TEST(ContentPolicy, ListsTheDirectivesInOrderWithTheShellsOrigin) {
  EXPECT_EQ(content_policy("https://app.tamsell.invalid", "https://calls.example", "calls.example:8443"),
            "default-src 'self'; "
            "connect-src https://app.tamsell.invalid https://calls.example wss://calls.example:8443; "
            "img-src 'self' https://app.tamsell.invalid data: blob:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; font-src 'self' data:; "
            "media-src 'self' blob:; worker-src 'self' blob:; frame-src 'none'");
}

}  // namespace
}  // namespace tamsell::shell
