#include "process_loopback.h"

#include <mmdeviceapi.h>
#include <objidl.h>
#include <propidl.h>

#include <atomic>

#include "activation_params.h"
#include "core/system_audio/helper_limits.h"
#include "pcm_stream.h"

namespace tamsell::loopback::win {
namespace {

// ActivateAudioInterfaceAsync answers through this object, on a thread of its own.
class ActivationHandler final : public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
 public:
  ActivationHandler() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ActivationHandler() {
    if (done_ != nullptr) CloseHandle(done_);
  }
  ActivationHandler(const ActivationHandler&) = delete;
  ActivationHandler& operator=(const ActivationHandler&) = delete;

  HANDLE done() const { return done_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IActivateAudioInterfaceCompletionHandler)) {
      *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
    } else if (iid == __uuidof(IAgileObject)) {
      *out = static_cast<IAgileObject*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation*) override {
    SetEvent(done_);
    return S_OK;
  }

 private:
  HANDLE done_;
  std::atomic<ULONG> refs_{1};
};

// The wait lives beside the host's header limit, which covers it with margin.
constexpr DWORD kActivationTimeoutMs = static_cast<DWORD>(kHelperActivationWait.count());

// 200 ms of engine buffer: ample for a reader that wakes every 10-20 ms.
constexpr REFERENCE_TIME kBufferDuration = 2000000;

template <typename T>
void release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

HRESULT activate(DWORD excluded_pid, IAudioClient** client, Failure& failure) {
  ActivationParams params{};
  params.activation_type = kActivationTypeProcessLoopback;
  params.process_loopback.target_process_id = excluded_pid;
  params.process_loopback.mode = kExcludeTargetProcessTree;
  PROPVARIANT variant{};
  variant.vt = VT_BLOB;
  variant.blob.cbSize = sizeof params;
  variant.blob.pBlobData = reinterpret_cast<BYTE*>(&params);

  auto* handler = new ActivationHandler();
  if (handler->done() == nullptr) {
    handler->Release();
    failure = {"CreateEvent", HRESULT_FROM_WIN32(GetLastError())};
    return failure.code;
  }
  IActivateAudioInterfaceAsyncOperation* operation = nullptr;
  HRESULT hr = ActivateAudioInterfaceAsync(kProcessLoopbackDevice, __uuidof(IAudioClient), &variant, handler,
                                           &operation);
  if (FAILED(hr)) {
    handler->Release();
    failure = {"ActivateAudioInterfaceAsync", hr};
    return hr;
  }
  if (WaitForSingleObject(handler->done(), kActivationTimeoutMs) != WAIT_OBJECT_0) {
    release(operation);
    handler->Release();
    failure = {"process loopback activation (no answer)", HRESULT_FROM_WIN32(ERROR_TIMEOUT)};
    return failure.code;
  }
  HRESULT activated = E_FAIL;
  IUnknown* unknown = nullptr;
  hr = operation->GetActivateResult(&activated, &unknown);
  release(operation);
  handler->Release();
  if (FAILED(hr) || FAILED(activated)) {
    release(unknown);
    failure = {"process loopback activation", FAILED(hr) ? hr : activated};
    return failure.code;
  }
  hr = unknown->QueryInterface(__uuidof(IAudioClient), reinterpret_cast<void**>(client));
  release(unknown);
  if (FAILED(hr)) failure = {"IAudioClient", hr};
  return hr;
}

}  // namespace

ProcessLoopback::~ProcessLoopback() {
  if (started_ && client_ != nullptr) client_->Stop();
  release(capture_);
  release(client_);
  if (ready_ != nullptr) CloseHandle(ready_);
}

bool ProcessLoopback::start(DWORD excluded_pid, Failure& failure) {
  if (FAILED(activate(excluded_pid, &client_, failure))) return false;

  // The engine converts whatever the system plays into exactly the helper's output format.
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = kChannels;
  format.nSamplesPerSec = kSampleRate;
  format.wBitsPerSample = kBitsPerSample;
  format.nBlockAlign = static_cast<WORD>(kFrameBytes);
  format.nAvgBytesPerSec = kSampleRate * static_cast<DWORD>(kFrameBytes);
  const DWORD flags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                      AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
  HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, &format, nullptr);
  if (FAILED(hr)) return failure = {"IAudioClient::Initialize", hr}, false;

  ready_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (ready_ == nullptr) return failure = {"CreateEvent", HRESULT_FROM_WIN32(GetLastError())}, false;
  hr = client_->SetEventHandle(ready_);
  if (FAILED(hr)) return failure = {"IAudioClient::SetEventHandle", hr}, false;
  hr = client_->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&capture_));
  if (FAILED(hr)) return failure = {"IAudioClient::GetService(IAudioCaptureClient)", hr}, false;
  hr = client_->Start();
  if (FAILED(hr)) return failure = {"IAudioClient::Start", hr}, false;
  started_ = true;
  return true;
}

bool ProcessLoopback::drain(std::vector<std::uint8_t>& out, std::uint64_t& frames, Failure& failure) {
  frames = 0;
  for (;;) {
    UINT32 next = 0;
    HRESULT hr = capture_->GetNextPacketSize(&next);
    if (FAILED(hr)) return failure = {"IAudioCaptureClient::GetNextPacketSize", hr}, false;
    if (next == 0) return true;
    BYTE* data = nullptr;
    UINT32 count = 0;
    DWORD flags = 0;
    hr = capture_->GetBuffer(&data, &count, &flags, nullptr, nullptr);
    if (FAILED(hr)) return failure = {"IAudioCaptureClient::GetBuffer", hr}, false;
    append_packet(out, data, count, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
    frames += count;
    hr = capture_->ReleaseBuffer(count);
    if (FAILED(hr)) return failure = {"IAudioCaptureClient::ReleaseBuffer", hr}, false;
  }
}

}  // namespace tamsell::loopback::win
