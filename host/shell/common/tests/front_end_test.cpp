// Lookup and decompression of the embedded front end, over a small table made here.
#include "front_end.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace tamsell::shell {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(FrontEnd, FindsFilesByPathAndTheStartPageByTheRoot) {
  const std::string page = "<!doctype html><title>Tamsell</title>";
  const auto packed = compress(page);
  const auto script = compress("export {};");
  const EmbeddedFile files[] = {
      {"/index.html", "text/html; charset=utf-8", packed.data(), packed.size(), page.size()},
      {"/assets/index-1a2b.js", "text/javascript; charset=utf-8", script.data(), script.size(), 10},
  };
  const FrontEnd front_end(files);
  for (const char* root : {"", "/", "/index.html"}) {
    const EmbeddedFile* found = front_end.find(root);
    ASSERT_NE(found, nullptr) << root;
    EXPECT_EQ(found->path, "/index.html");
    EXPECT_EQ(FrontEnd::contents(*found), page);
  }
  ASSERT_NE(front_end.find("/assets/index-1a2b.js"), nullptr);
  EXPECT_EQ(FrontEnd::contents(*front_end.find("/assets/index-1a2b.js")), "export {};");
  for (const char* missing : {"/assets/", "/index.htm", "/INDEX.HTML", "index.html", "/../index.html"}) {
    EXPECT_EQ(front_end.find(missing), nullptr) << missing;
  }
}

TEST(FrontEnd, DamagedStreamsAndMissingStartPageAreRefused) {
  const std::string text = "console.log('x')";
  auto packed = compress(text);
  const EmbeddedFile wrong_size{"/index.html", "text/html", packed.data(), packed.size(), text.size() + 1};
  EXPECT_FALSE(FrontEnd::contents(wrong_size));
  const EmbeddedFile truncated{"/index.html", "text/html", packed.data(), packed.size() / 2, text.size()};
  EXPECT_FALSE(FrontEnd::contents(truncated));

  const EmbeddedFile no_page[] = {{"/app.js", "text/javascript", packed.data(), packed.size(), text.size()}};
  EXPECT_THROW(FrontEnd{no_page}, std::runtime_error);
}

}  // namespace
}  // namespace tamsell::shell
