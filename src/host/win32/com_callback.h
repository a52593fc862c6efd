/*
 * Lets C++ function objects serve as COM handlers and gives COM pointers scoped ownership. A
 * handler from Create starts with one reference, which the caller can hand to a ComRef; the
 * handler deletes itself when the last holder releases it. The aliases in wv2 fix the interface,
 * its IID and the Invoke arguments for one handler kind apiece, so calling code supplies just the
 * function.
 */
#pragma once
// Reference-counted COM objects for the WebView2 completion and event handlers, each calling a
// C++ function object. The runtime keeps its own reference for as long as it needs a handler.
#include <atomic>
#include <functional>
#include <utility>

#include "host/win32/webview2.h"

namespace WebView2ToolHost {

// Args must match the parameters of Interface's Invoke exactly, otherwise the override below does
// not compile. kIid has to be the IID of that same Interface, since QueryInterface hands out the
// pointer on its strength.
template <class Interface, const IID& kIid, class... Args>
class ComCallback final : public Interface {
 public:
  using Fn = std::function<HRESULT(Args...)>;

  // The new object's one reference belongs to the caller (see Adopt).
  static ComCallback* Create(Fn fn) { return new ComCallback(std::move(fn)); }

  // Answers for IUnknown and the one handler interface. The reference added here belongs to the
  // caller, and a refused IID leaves *out null as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    // Example: Create gives 1, a holder's AddRef makes 2, the creator's Release leaves 1, and the
    // holder's Release reaches 0 and deletes.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Interface pointers arrive borrowed: a function that keeps one beyond the call needs its own
  // reference, for instance through ComRef::Assign. An empty function would throw
  // std::bad_function_call here.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  explicit ComCallback(Fn fn) : fn_(std::move(fn)) {}
  // Private, so the object cannot live on the stack or be deleted from outside; Release is the one
  // way to end it.
  ~ComCallback() = default;
  std::atomic<ULONG> refs_{1};
  Fn fn_;
};

namespace wv2 {
using EnvironmentCompleted =
    ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>;
using ControllerCompleted =
    ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                ICoreWebView2Controller*>;
using AcceleratorKeyPressed =
    ComCallback<ICoreWebView2AcceleratorKeyPressedEventHandler,
                IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                ICoreWebView2AcceleratorKeyPressedEventArgs*>;
using ZoomFactorChanged =
    ComCallback<ICoreWebView2ZoomFactorChangedEventHandler,
                IID_ICoreWebView2ZoomFactorChangedEventHandler, ICoreWebView2Controller*,
                IUnknown*>;
using NavigationCompleted =
    ComCallback<ICoreWebView2NavigationCompletedEventHandler,
                IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, IUnknown*>;
using ContentLoading =
    ComCallback<ICoreWebView2ContentLoadingEventHandler,
                IID_ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, IUnknown*>;
using WebMessageReceived =
    ComCallback<ICoreWebView2WebMessageReceivedEventHandler,
                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>;
using WebResourceRequested =
    ComCallback<ICoreWebView2WebResourceRequestedEventHandler,
                IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting =
    ComCallback<ICoreWebView2NavigationStartingEventHandler,
                IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    ComCallback<ICoreWebView2NewWindowRequestedEventHandler,
                IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed =
    ComCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                LPCWSTR>;
}  // namespace wv2

// Owns one COM reference.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already owns, without AddRef. A borrowed pointer must go
  // through Assign, or it would be released once too often.
  explicit ComRef(T* adopted) : p_(adopted) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.p_, nullptr));
    return *this;
  }
  ~ComRef() { Reset(); }

  // The adopted pointer must bring its own reference, even when it equals the one held, because
  // the old reference is released first.
  void Reset(T* adopted = nullptr) {
    if (p_) p_->Release();
    p_ = adopted;
  }
  // Takes a new reference to a borrowed pointer.
  void Assign(T* borrowed) {
    // AddRef comes before the release inside Reset, so assigning the pointer already held cannot
    // destroy the object in between.
    if (borrowed) borrowed->AddRef();
    Reset(borrowed);
  }
  // For calls that return an owned pointer through an out parameter. The old reference is released
  // first, since the callee overwrites the slot without looking at it.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace WebView2ToolHost
