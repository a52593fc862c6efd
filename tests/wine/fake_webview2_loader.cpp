// A stand-in for WebView2Loader.dll and the runtime behind it, for the window tests under Wine
// (which has no WebView2 runtime). It records every call the host makes, in order, to the file
// named by FAKE_WEBVIEW2_LOG, completes requests asynchronously through the host's message loop,
// and after the first navigation sends the page messages listed in FAKE_WEBVIEW2_MESSAGES
// (separated by "|") from the navigated document; "!render-exited" there reports the page's
// process as gone instead, "!navigate:URI" asks the host whether the page may go to URI, and
// "!open:URI" asks for a new window, and "!drop:PATH" posts the page's "dropFiles" object with
// that file. Its interface layout is the host's own header, so it checks
// the host's use of the runtime, not the declarations against the real one.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/win32/webview2.h"

using namespace WebView2ToolHost::wv2;

namespace {

#include "fake_webview2_stubs.inc"

std::string Utf8(std::wstring_view text) {
  // WideCharToMultiByte fails on a length of zero, so empty text returns early. The first call
  // below only measures; since the length is explicit, no terminator is counted and the string has
  // exactly n bytes.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[8192];
  DWORD n = GetEnvironmentVariableW(name, buffer, 8192);
  // On success the call returns the length without the terminator; when the buffer is too small it
  // returns the size needed, which is above 8191. An unset, empty or overlong variable thus reads
  // as empty, and a value is never cut short.
  return n > 0 && n < 8192 ? std::wstring(buffer, n) : std::wstring();
}

// Appends one line to the log, or does nothing when no log file is named. The file is opened and
// closed for each line, so what was logged survives if the program is killed, and the sharing
// flags let a test read it meanwhile.
void Log(const std::string& line) {
  std::wstring path = Env(L"FAKE_WEBVIEW2_LOG");
  if (path.empty()) return;
  // With append access alone, writes go to the end of the file, and OPEN_ALWAYS creates it or
  // keeps what is there.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Strings handed out through COM getters belong to the caller, who frees them with CoTaskMemFree,
// so they have to come from this allocator and not from new.
LPWSTR CoTaskCopy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return out;
}

// Completions and events run later on the UI thread, from its message loop, as the runtime's do.
std::deque<std::function<void()>> queue;
// Started by the first Later and left running; ticks that find the queue empty do nothing.
UINT_PTR queueTimer = 0;
// Runs one queued call per tick, so the host can handle other messages between two events.
void CALLBACK RunQueued(HWND, UINT, UINT_PTR, DWORD) {
  if (queue.empty()) return;
  std::function<void()> call = std::move(queue.front());
  // The entry leaves the queue before it runs, because the call may add entries through Later, or
  // pump messages and so re-enter this function, which must then find the next entry and not this
  // one.
  queue.pop_front();
  call();
}
void Later(std::function<void()> call) {
  queue.push_back(std::move(call));
  // A timer without a window belongs to the thread that sets it and fires only while that thread
  // dispatches messages, so Later has to be called on the host's UI thread.
  if (!queueTimer) queueTimer = SetTimer(nullptr, 0, 20, RunQueued);
}

// Reference counting and QueryInterface for the fakes below. Base is an interface or a stub of
// one, and the IIDs passed in are those the object answers to besides IUnknown.
template <class Base>
class Counted : public Base {
 public:
  explicit Counted(std::vector<IID> iids) : iids_(std::move(iids)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) *out = this;
    // The same pointer is returned for each listed IID, so a list may name only interfaces that
    // Base derives from in a single chain.
    for (const IID& iid : iids_) {
      if (IsEqualIID(riid, iid)) *out = this;
    }
    if (!*out) return E_NOINTERFACE;
    // A successful query gives the caller a reference of its own; a failed one leaves null and the
    // count untouched.
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local, since refs_ no longer exists once the object has deleted
    // itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual, so that the delete in Release also destroys the members of the derived fake.
  virtual ~Counted() = default;

 private:
  // Starts at one: whoever creates the object owns that reference and must release it or pass it
  // on.
  std::atomic<ULONG> refs_{1};
  std::vector<IID> iids_;
};

// Logs three of the host's settings as numbers, such as "devtools 0", and stores nothing.
class FakeSettings final : public Counted<StubSettings> {
 public:
  FakeSettings() : Counted({IID_ICoreWebView2Settings}) {}
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    Log("context-menus " + std::to_string(on));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override {
    Log("status-bar " + std::to_string(on));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    Log("devtools " + std::to_string(on));
    return S_OK;
  }
};

class FakeFile final : public Counted<ICoreWebView2File> {
 public:
  explicit FakeFile(std::wstring path) : Counted({IID_ICoreWebView2File}), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
    *path = CoTaskCopy(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

// The objects that come with a dropped-file message: a collection that holds exactly one file.
class FakeObjects final : public Counted<ICoreWebView2ObjectCollectionView> {
 public:
  explicit FakeObjects(std::wstring path)
      : Counted({IID_ICoreWebView2ObjectCollectionView}), path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
    *count = 1;
    return S_OK;
  }
  // The new file's first reference passes to the caller. An index other than 0 is refused.
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
    if (index != 0) return E_INVALIDARG;
    *value = new FakeFile(path_);
    return S_OK;
  }

 private:
  std::wstring path_;
};

// A string message, or with a dropped file the page's structured "dropFiles" object.
class FakeMessage final : public Counted<StubMessageArgs> {
 public:
  // A non-empty droppedFile switches the message to its object form; left empty, the message is
  // the plain string text.
  FakeMessage(std::wstring source, std::wstring text, std::wstring droppedFile = {})
      : Counted({IID_ICoreWebView2WebMessageReceivedEventArgs,
                 IID_ICoreWebView2WebMessageReceivedEventArgs2}),
        source_(std::move(source)),
        text_(std::move(text)),
        file_(std::move(droppedFile)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = CoTaskCopy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = nullptr;
    // An object message has no string form, so the host gets a failure and a null pointer here and
    // has to turn to the JSON.
    if (!file_.empty()) return E_INVALIDARG;
    *text = CoTaskCopy(text_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = CoTaskCopy(file_.empty() ? L"\"" + text_ + L"\"" : L"{\"type\":\"dropFiles\"}");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalObjects(
      ICoreWebView2ObjectCollectionView** objects) override {
    *objects = file_.empty() ? nullptr : new FakeObjects(file_);
    // A string message carries no objects: null comes back together with a failure code.
    return *objects ? S_OK : E_FAIL;
  }

 private:
  std::wstring source_, text_, file_;
};

// The event behind "!render-exited"; the only kind it reports is an exited render process.
class FakeProcessFailed final : public Counted<ICoreWebView2ProcessFailedEventArgs> {
 public:
  FakeProcessFailed() : Counted({IID_ICoreWebView2ProcessFailedEventArgs}) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    *kind = kRenderProcessExited;
    return S_OK;
  }
};

// The question put to the host before a navigation. The host answers through put_Cancel while its
// handler runs, and Allowed reads the answer afterwards.
class FakeNavigation final : public Counted<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigation(std::wstring uri)
      : Counted({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { *v = TRUE; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { *v = FALSE; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { *v = cancel; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { cancel = v; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { *id = 1; return S_OK; }
  // Starts as FALSE, so a handler that does nothing lets the navigation go ahead.
  BOOL cancel = FALSE;

 private:
  std::wstring uri_;
};

// The request for a new window, raised by "!open:". Whether the host took it over is read from
// handled.
class FakeNewWindow final : public Counted<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindow(std::wstring uri)
      : Counted({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { handled = v; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { *v = handled; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { *v = TRUE; return S_OK; }
  // No deferral is offered, so the host has to decide before its handler returns; handled is read
  // straight after that.
  HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown**) override { return E_NOTIMPL; }
  BOOL handled = FALSE;

 private:
  std::wstring uri_;
};

// The page as the host sees it. It keeps one handler per event, logs the host's calls, and plays
// the listed messages after the first navigation that the host does not cancel.
class FakeWebView final : public Counted<StubWebView> {
 public:
  FakeWebView()
      : Counted({IID_ICoreWebView2, IID_ICoreWebView2_3}) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new FakeSettings();
    return S_OK;
  }
  // The host's answer to a navigation the page starts: true when it may go ahead.
  bool Allowed(const std::wstring& uri) {
    // Without a registered handler nobody can object, so the navigation is allowed.
    if (!starting_) return true;
    auto* args = new FakeNavigation(uri);
    starting_->Invoke(this, args);
    // The answer is read before the release, which may delete args.
    bool allowed = !args->cancel;
    args->Release();
    return allowed;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // The queued call below runs after Navigate has returned, when the host's string may be gone,
    // so it captures this copy.
    std::wstring target = uri;
    if (!Allowed(target)) {
      Log("navigate-cancelled " + Utf8(target));
      // A cancelled navigation queues nothing and leaves navigatedOnce_ alone, so the page
      // messages wait for the next one that is allowed.
      return S_OK;
    }
    Log("navigate " + Utf8(target));
    // Keeps the view alive until the queued call has run, even if the host lets go of it
    // meanwhile; the matching Release ends that call.
    AddRef();
    // Has to be read now: by the time the queued call runs, navigatedOnce_ is already true.
    bool first = !navigatedOnce_;
    navigatedOnce_ = true;
    Later([this, target, first] {
      // The host hears of the completed navigation before any page message. The event arguments
      // are null, so its handler must not read them.
      if (navigated_) navigated_->Invoke(this, nullptr);
      std::wstring messages = first ? Env(L"FAKE_WEBVIEW2_MESSAGES") : std::wstring();
      size_t start = 0;
      // Splits at "|". For "a|b" the start moves from 0 to 2 to 4, which is past the size of 3 and
      // ends the loop. A trailing "|" gives one more, empty message; the first condition keeps an
      // empty list from doing the same.
      while (!messages.empty() && start <= messages.size()) {
        size_t end = messages.find(L'|', start);
        if (end == std::wstring::npos) end = messages.size();
        std::wstring text = messages.substr(start, end - start);
        start = end + 1;
        // Each message holds its own reference and gets its own tick, so the host can answer one
        // before the next arrives.
        AddRef();
        Later([this, target, text] {
          // rfind from position 0 tests for a prefix, and the number given to substr is that
          // prefix's length, 10 for "!navigate:". Changing a command word means changing its
          // number too.
          if (text.rfind(L"!navigate:", 0) == 0) {
            std::wstring uri = text.substr(10);
            // Only the host's answer is logged; an allowed address is not navigated to.
            Log((Allowed(uri) ? "navigation-allowed " : "navigation-cancelled ") + Utf8(uri));
          } else if (text.rfind(L"!open:", 0) == 0) {
            auto* args = new FakeNewWindow(text.substr(6));
            if (popup_) popup_->Invoke(this, args);
            // Without a handler, handled stays FALSE and the line reads "opened".
            Log(std::string("new-window ") + (args->handled ? "handled" : "opened"));
            args->Release();
          } else if (text.rfind(L"!drop:", 0) == 0) {
            if (received_) {
              // The path goes in as the third argument, which makes this the object form. With
              // nothing after "!drop:" the path is empty and an ordinary empty string message
              // results.
              auto* args = new FakeMessage(target, L"", text.substr(6));
              received_->Invoke(this, args);
              args->Release();
            }
          } else if (text == L"!render-exited") {
            if (failed_) {
              auto* args = new FakeProcessFailed();
              failed_->Invoke(this, args);
              args->Release();
            }
          } else if (received_) {
            auto* args = new FakeMessage(target, text);
            received_->Invoke(this, args);
            args->Release();
          }
          // Must come last, as it may delete the view.
          Release();
        });
      }
      Release();
    });
    return S_OK;
  }
  // Logs only the length of the HTML in UTF-16 units. Unlike Navigate, it asks no permission and
  // raises no completion or messages.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    Log("navigate-string " + std::to_string(wcslen(html)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken*) override {
    // The pointer is kept for later events, so it needs a reference of its own; the other add_
    // methods that store a handler do the same.
    handler->AddRef();
    navigated_ = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
      override {
    // The first 40 characters are enough to tell which script was added.
    Log("script " + Utf8(std::wstring(script).substr(0, 40)));
    if (handler) {
      // The completion comes on a later tick, so the handler is held until then and released once
      // it has been told.
      handler->AddRef();
      Later([handler] {
        handler->Invoke(S_OK, L"script");
        handler->Release();
      });
    }
    return S_OK;
  }
  // Logs the whole script but neither runs it nor reports a result, so nothing in the host may
  // wait for one.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, AnyHandler*) override {
    Log("execute " + Utf8(script));
    return S_OK;
  }
  // The "json" and "string" prefixes show in the log which of the two posting calls the host used.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    Log("json " + Utf8(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    Log("string " + Utf8(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) override {
    handler->AddRef();
    received_ = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    h->AddRef();
    starting_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    h->AddRef();
    popup_ = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken*) override {
    handler->AddRef();
    failed_ = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken*) override {
    handler->AddRef();
    requested_ = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          WebResourceContext context) override {
    Log("filter " + Utf8(uri) + " " + std::to_string(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR host, LPCWSTR folder, HostResourceAccessKind kind) override {
    Log("map " + Utf8(host) + " " + Utf8(folder) + " " + std::to_string(kind));
    return S_OK;
  }

 private:
  // Each handler is null until the host registers it; a later registration for the same event
  // takes the place of the earlier one.
  ICoreWebView2NavigationCompletedEventHandler* navigated_ = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* received_ = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* requested_ = nullptr;
  ICoreWebView2ProcessFailedEventHandler* failed_ = nullptr;
  ICoreWebView2NavigationStartingEventHandler* starting_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* popup_ = nullptr;
  bool navigatedOnce_ = false;
};

// The host's handle on the view's place in the window. Apart from the zoom factor and the view
// itself it stores nothing and only logs.
class FakeController final : public Counted<StubController> {
 public:
  FakeController() : Counted({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}) {}
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    Log("visible " + std::to_string(visible));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // These are the four edges of the rectangle, not a position and a size.
    Log("bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
        std::to_string(r.right) + "," + std::to_string(r.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    *zoom = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    // Logged in rounded thousandths, so 1.25 becomes "zoom 1250" and the line does not depend on
    // how a double is printed.
    Log("zoom " + std::to_string(static_cast<int>(zoom * 1000 + 0.5)));
    zoom_ = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    // Accepted but not kept: put_ZoomFactor raises no change event.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    Log("accelerator-keys");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    Log("focus " + std::to_string(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    // The caller gets a reference of its own to the same view each time, so handlers registered
    // through one pointer also serve the others.
    webView_->AddRef();
    *webView = webView_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color c) override {
    Log("background " + std::to_string(c.A) + "," + std::to_string(c.R) + "," +
        std::to_string(c.G) + "," + std::to_string(c.B));
    return S_OK;
  }

 private:
  FakeWebView* webView_ = new FakeWebView();
  double zoom_ = 1.0;
};

class FakeEnvironment final : public Counted<StubEnvironment> {
 public:
  FakeEnvironment() : Counted({IID_ICoreWebView2Environment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Empty from the start, so a failed lookup logs an empty class name.
    wchar_t className[256] = L"";
    GetClassNameW(parent, className, 256);
    Log("controller " + Utf8(className));
    handler->AddRef();
    Later([handler] {
      auto* controller = new FakeController();
      handler->Invoke(S_OK, controller);
      // Drops the creation reference once the handler returns, so a host that wants to keep the
      // controller must have called AddRef on it during Invoke.
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
};

}  // namespace

// The entry point the host calls in the loader. From here each step waits for the one before: the
// environment arrives on one tick, the controller it is asked for on a later one, then the
// completed navigation, then the page messages. Nothing goes on unless the host pumps messages.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserFolder, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Written before anything is queued, so the background variable is logged as it stood when the
  // host made this call.
  Log("create browser=" + Utf8(browserFolder ? browserFolder : L"(none)") + " data=" +
      Utf8(userDataFolder ? userDataFolder : L"") + " options=" + (options ? "yes" : "none") +
      " background=" + Utf8(Env(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR")));
  if (Env(L"FAKE_WEBVIEW2_FAIL") == L"environment") {
    handler->AddRef();
    Later([handler] {
      // The failure comes through the handler, with a null environment, while the call itself
      // returns S_OK; this tests the host's handling of a late error.
      handler->Invoke(E_FAIL, nullptr);
      handler->Release();
    });
    return S_OK;
  }
  handler->AddRef();
  Later([handler] {
    auto* environment = new FakeEnvironment();
    handler->Invoke(S_OK, environment);
    // As with the controller, the environment lives on only if the host took a reference during
    // Invoke.
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
