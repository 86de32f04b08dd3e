// The Windows instance claim: the lock file in the data folder that decides who runs. Asking
// the holder needs its message window, hence a display:
// host/shell/webview2/tests/instance_window_test.cpp.

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/instance_platform.h"
#include "win_test_support.h"

namespace tamsell::platform {
namespace {

using InstanceClaimWin = win::testing::TempDirTest;

std::unique_ptr<InstanceClaim> claim_for(const std::filesystem::path& data_dir, std::string_view key) {
  auto claim = make_instance_claim(data_dir, key);
  if (!claim) throw std::runtime_error(claim.error().message);
  return std::move(claim).value();
}

bool takes(InstanceClaim& claim) {
  auto taken = claim.try_take();
  if (!taken) throw std::runtime_error(taken.error().message);
  return taken.value();
}

TEST_F(InstanceClaimWin, OneHolderPerDataFolderUntilItLetsGo) {
  const auto data = dir_ / "data";
  auto first = claim_for(data, "key");
  auto second = claim_for(data, "key");
  // Another key on the same folder stands for another session's namespace, where a named
  // object of the same name is another object: the folder alone decides.
  auto other_session = claim_for(data, "other-key");
  auto other_folder = claim_for(dir_ / "other-data", "key");
  EXPECT_TRUE(takes(*first));
  EXPECT_TRUE(takes(*first)) << "the holder keeps it";
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "instance.lock")) << "made with its folder";
  EXPECT_FALSE(takes(*second));
  EXPECT_FALSE(takes(*other_session)) << "never two copies on one data folder";
  EXPECT_TRUE(takes(*other_folder)) << "another data folder runs beside it";
  first.reset();
  EXPECT_TRUE(takes(*second));
}

TEST_F(InstanceClaimWin, AskingFailsWhileNobodyListens) {
  auto claim = claim_for(dir_ / "data", "silent" + std::to_string(GetCurrentProcessId()));
  EXPECT_FALSE(claim->ask_to_show(std::chrono::milliseconds(200)).ok());
}

}  // namespace
}  // namespace tamsell::platform
