#pragma once
// Test-only trust of a local certificate authority. The shipped program's WinHTTP transport
// trusts exactly what the system's certificate store trusts and has no switch to trust more;
// a test against the local stack therefore makes the stack's CA a trusted root of the current
// user (here: the test's own Wine prefix) for as long as this object lives, and removes it
// again. Only the update driver, a test program that is never installed, uses this.

#include <filesystem>
#include <memory>

#include "platform/platform.h"

namespace tamsell::tools {

class TrustedRoot {
 public:
  // Adds the PEM certificate in `file` to the current user's "Root" store. A certificate that
  // was already there stays there when this object goes.
  static platform::Result<std::unique_ptr<TrustedRoot>> add(const std::filesystem::path& file);
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

 private:
  struct Added;
  explicit TrustedRoot(std::unique_ptr<Added> added);
  std::unique_ptr<Added> added_;
};

}  // namespace tamsell::tools
