#pragma once
// WebView2 reports completions and events through one-method COM handler interfaces
// (Invoke(...)). Callback<I> implements such an interface over a std::function, so the shell
// can hand lambdas to the runtime. Reference-counted as COM wants; the runtime releases it.

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <utility>

namespace tamsell::shell::webview2 {

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // No exception may cross into the runtime.
    try {
      return fn_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::function<HRESULT(Args...)> fn_;
  std::atomic<ULONG> refs_{1};
};

// A new handler; the runtime takes its own reference when it is registered.
template <typename Interface, typename Fn>
Microsoft::WRL::ComPtr<Interface> callback(Fn&& fn) {
  Microsoft::WRL::ComPtr<Interface> handler;
  handler.Attach(new Callback<Interface>(std::forward<Fn>(fn)));
  return handler;
}

}  // namespace tamsell::shell::webview2
