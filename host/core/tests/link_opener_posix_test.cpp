// The POSIX link opener: xdg-open from PATH gets the link as its one argument, through no
// shell, and the call does not wait for it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/link_opener.h"
#include "test_support.h"

namespace tamsell {
namespace {

// A stand-in xdg-open that writes its arguments, one a line, then sleeps as a browser would.
void write_fake_opener(const std::filesystem::path& dir, const std::filesystem::path& record) {
  const std::filesystem::path script = dir / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".tmp'\nmv '"
                        << record.string() << ".tmp' '" << record.string() << "'\nsleep 5\n";
  ::chmod(script.c_str(), 0700);
}

std::string wait_for_text(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) return test::read_text(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "(xdg-open never ran)";
}

TEST(LinkOpenerPosix, GivesXdgOpenTheLinkAsOneArgumentWithoutAShell) {
  test::TempDir dir;
  const auto record = dir.path() / "args";
  write_fake_opener(dir.path(), record);
  test::ScopedEnv env;
  env.set("PATH", "relative/bin:" + dir.path().string() + ":/usr/bin:/bin");
  // Everything a shell would act on: a blank-free command substitution, a separator, quotes.
  const std::string url = "https://example.test/?a=$(touch${IFS}pwned)&b=`id`;c='x'|d";
  auto opened = platform::make_link_opener()->open(url);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(wait_for_text(record), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(LinkOpenerPosix, WithoutXdgOpenOnPathItSaysSo) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("PATH", dir.path().string());
  auto opened = platform::make_link_opener()->open("https://example.test/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "xdg-open was not found on PATH");
}

}  // namespace
}  // namespace tamsell
