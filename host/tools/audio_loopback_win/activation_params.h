#pragma once
// The activation parameters of process-loopback capture (Windows 10 build 20348 and later),
// which mingw-w64's headers lack (audioclientactivationparams.h). Laid out as Microsoft's API
// reference declares them; our own names so a later mingw-w64 that has them does not clash.

#include <windows.h>

namespace tamsell::loopback::win {

// The virtual device to activate instead of an endpoint's id.
inline constexpr wchar_t kProcessLoopbackDevice[] = L"VAD\\Process_Loopback";

enum ActivationType : int {
  kActivationTypeDefault = 0,
  kActivationTypeProcessLoopback = 1,
};

enum ProcessLoopbackMode : int {
  kIncludeTargetProcessTree = 0,
  kExcludeTargetProcessTree = 1,
};

struct ProcessLoopbackParams {
  DWORD target_process_id;
  ProcessLoopbackMode mode;
};

struct ActivationParams {
  ActivationType activation_type;
  ProcessLoopbackParams process_loopback;
};

static_assert(sizeof(ProcessLoopbackParams) == 8);
static_assert(sizeof(ActivationParams) == 12);

}  // namespace tamsell::loopback::win
