// The Windows instance claim: the session mutex that decides who runs. Asking the holder needs
// its message window, hence a display: host/shell/webview2/tests/instance_window_test.cpp.

#include <gtest/gtest.h>

#include <windows.h>

#include "platform/instance_platform.h"

namespace tamsell::platform {
namespace {

std::unique_ptr<InstanceClaim> claim_for(std::string_view key) {
  auto claim = make_instance_claim(key);
  if (!claim) throw std::runtime_error(claim.error().message);
  return std::move(claim).value();
}

bool takes(InstanceClaim& claim) {
  auto taken = claim.try_take();
  if (!taken) throw std::runtime_error(taken.error().message);
  return taken.value();
}

TEST(InstanceClaimWin, OneHolderPerKeyUntilItLetsGo) {
  const std::string key = "test" + std::to_string(GetCurrentProcessId());
  auto first = claim_for(key);
  auto second = claim_for(key);
  auto other_folder = claim_for(key + "b");
  EXPECT_TRUE(takes(*first));
  EXPECT_TRUE(takes(*first)) << "the holder keeps it";
  EXPECT_FALSE(takes(*second));
  EXPECT_TRUE(takes(*other_folder)) << "another data folder runs beside it";
  first.reset();
  EXPECT_TRUE(takes(*second));
}

TEST(InstanceClaimWin, AskingFailsWhileNobodyListens) {
  auto claim = claim_for("silent" + std::to_string(GetCurrentProcessId()));
  EXPECT_FALSE(claim->ask_to_show(std::chrono::milliseconds(200)).ok());
}

}  // namespace
}  // namespace tamsell::platform
