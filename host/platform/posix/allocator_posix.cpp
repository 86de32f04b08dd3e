#include <malloc.h>

#include <cstdlib>

#include "platform/allocator.h"

namespace tamsell::platform {

namespace {

struct Setting {
  int option;            // for mallopt, in this process
  const char* variable;  // read by glibc at the start of each helper process
  int value;
  const char* value_text;
};

// Measured with bench/program-bench.sh (call, 2-party, fake media under Xvfb): the program's
// resident pages counted once went from 622-651 MiB to 470-475 MiB with both (PSS 474-518 to
// 299-387); the arena cap alone bought about 60 MiB, the threshold alone about 150 MiB.
constexpr Setting kSettings[] = {
    {M_ARENA_MAX, "MALLOC_ARENA_MAX", 2, "2"},
    {M_MMAP_THRESHOLD, "MALLOC_MMAP_THRESHOLD_", 128 * 1024, "131072"},
};

}  // namespace

void tune_allocator() {
  for (const Setting& setting : kSettings) {
    if (std::getenv(setting.variable) != nullptr) continue;  // glibc applied it at start
    mallopt(setting.option, setting.value);
    setenv(setting.variable, setting.value_text, 0);
  }
}

}  // namespace tamsell::platform
