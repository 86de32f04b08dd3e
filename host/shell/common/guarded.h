#pragma once
// Neither Qt nor Win32 may see an exception come out of a handler they call; the host's window
// and tray handlers run there, so their failures end here, reported on standard error.

#include <exception>
#include <iostream>

namespace tamsell::shell {

template <typename Fn, typename Result>
Result guarded(const char* what, Fn&& fn, Result on_failure) noexcept {
  try {
    return fn();
  } catch (const std::exception& error) {
    std::cerr << "tamsell: " << what << " failed: " << error.what() << std::endl;
  } catch (...) {
    std::cerr << "tamsell: " << what << " failed" << std::endl;
  }
  return on_failure;
}

}  // namespace tamsell::shell
