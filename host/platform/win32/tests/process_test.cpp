// Child processes for real: CreateProcessW with pipes, exit codes, termination, and which
// handles the child inherits.
#include <string>
#include <vector>

#include <windows.h>
#include <gtest/gtest.h>

#include "text_win.h"
#include "win_test_support.h"

namespace tamsell::platform::win::testing {
namespace {

// Everything the child writes until it closes its output.
std::string read_to_end(OutputPipe& pipe) {
  std::string all;
  std::uint8_t block[1024];
  for (;;) {
    auto got = pipe.read(block);
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error().message);
    if (!got.ok() || got.value() == 0) return all;
    all.append(reinterpret_cast<const char*>(block), got.value());
  }
}

// Reads the "ready" line of a sleeping child: it is running its own code from then on. Under
// Wine a console child killed while it is still being set up leaves its console host behind,
// holding the test's standard error open, and CTest then waits for that pipe until time-out.
void expect_running(OutputPipe& pipe) {
  std::string seen;
  std::uint8_t byte[1];
  while (seen.size() < 6) {
    auto got = pipe.read(byte);
    ASSERT_TRUE(got.ok() && got.value() == 1) << "the child ended before it was ready";
    seen.push_back(static_cast<char>(byte[0]));
  }
  EXPECT_EQ(seen, "ready\n");
}

class ProcessTest : public TempDirTest {
 protected:
  std::unique_ptr<Platform> platform_ = make_platform();

  SpawnedChild spawn_child(const std::vector<std::string>& args,
                           const std::filesystem::path& program = child_exe()) {
    auto spawned = platform_->spawn(program, args);
    EXPECT_TRUE(spawned.ok()) << (spawned.ok() ? "" : spawned.error().message);
    if (!spawned.ok()) return {};
    EXPECT_NE(spawned.value().output, nullptr);
    return std::move(spawned).value();
  }
};

TEST_F(ProcessTest, ArgumentsReachTheChildExactly) {
  const std::vector<std::string> args = {"plain",      "with space",     "quote\"inside",
                                         "trailing\\", "two\\\\\"mixed", "tab\there",
                                         "",           "юникод ✓",       "C:\\Program Files\\x\\"};
  std::vector<std::string> with_mode = {"args"};
  with_mode.insert(with_mode.end(), args.begin(), args.end());
  SpawnedChild child = spawn_child(with_mode);
  ASSERT_TRUE(child.process && child.output);

  std::string expected;
  for (const std::string& arg : args) expected += arg + "\n";
  EXPECT_EQ(read_to_end(*child.output), expected);
  auto code = child.process->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
}

TEST_F(ProcessTest, ProgramInAFolderWithSpacesStarts) {
  const auto folder = dir_ / L"Program Files (x86)" / L"Tamsell app";
  std::filesystem::create_directories(folder);
  const auto copy = folder / L"helper copy.exe";
  std::filesystem::copy_file(child_exe(), copy);
  SpawnedChild child = spawn_child({"args", "ok"}, copy);
  ASSERT_TRUE(child.process && child.output);
  EXPECT_EQ(read_to_end(*child.output), "ok\n");
}

TEST_F(ProcessTest, EndRequestAndEndOfInputGiveDistinctExits) {
  struct Case {
    const char* name;
    bool send_zero;
    std::string echoed;
    int exit_code;
  };
  for (const Case& c : {Case{"zero byte", true, "hello", 3}, Case{"end of input", false, "hello", 4}}) {
    SCOPED_TRACE(c.name);
    SpawnedChild child = spawn_child({"echo"});
    ASSERT_TRUE(child.process && child.output);
    const Bytes hello = bytes_of("hello");
    ASSERT_TRUE(child.process->write_stdin(hello).ok());
    if (c.send_zero) {
      const std::uint8_t zero[] = {0};
      ASSERT_TRUE(child.process->write_stdin(zero).ok());
    }
    child.process->close_stdin();
    child.process->close_stdin();  // idempotent
    EXPECT_EQ(read_to_end(*child.output), c.echoed);
    auto code = child.process->wait();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(code.value(), c.exit_code);
    auto again = child.process->wait();  // a second wait answers the same code at once
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), c.exit_code);
  }
}

TEST_F(ProcessTest, TerminateEndsTheChildAndItsOutput) {
  SpawnedChild child = spawn_child({"sleep"});
  ASSERT_TRUE(child.process && child.output);
  expect_running(*child.output);
  ASSERT_TRUE(child.process->terminate(1).ok());
  std::uint8_t block[16];
  auto got = child.output->read(block);  // end of stream, not a hang
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), 0u);
  auto code = child.process->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 1);
  EXPECT_TRUE(child.process->terminate(1).ok()) << "terminating an ended child is no failure";
}

TEST_F(ProcessTest, MissingProgramFailsWithTheSystemText) {
  auto spawned = platform_->spawn(dir_ / L"tamsell-audio-loopback.exe", {"1", "excludetree", "-"});
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error().message, error_text(ERROR_FILE_NOT_FOUND));
}

// The host's ends of a child's pipes must not leak into a later child: if they did, the first
// child would never see the end of its input while the second one lives.
TEST_F(ProcessTest, LaterChildDoesNotInheritTheHostsPipeEnds) {
  SpawnedChild first = spawn_child({"echo"});
  SpawnedChild second = spawn_child({"sleep"});
  ASSERT_TRUE(first.process && second.process && second.output);
  expect_running(*second.output);
  first.process->close_stdin();
  EXPECT_EQ(read_to_end(*first.output), "");
  auto code = first.process->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 4);
  EXPECT_TRUE(second.process->terminate(1).ok());
}

}  // namespace
}  // namespace tamsell::platform::win::testing
