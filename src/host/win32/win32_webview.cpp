/*
 * Creates the WebView2 web view in steps and connects it to the engine. CreateWebView starts the
 * environment, whose callback asks for the controller, whose callback sets up the view, registers
 * the events and runs the calls that WhenReady had queued. From then on page messages, keys,
 * navigations and failures flow to the engine, and resource requests are answered from memory or
 * from media files. Callbacks capture this, so the host must outlive them. A failure in the
 * callbacks is reported through OnWebViewFailed.
 */
#include "host/win32/win32_api.h"

#include <shlwapi.h>

#include <cstdio>

#include "host/core/host_messages.h"
#include "host/win32/wide.h"
#include "host/win32/webview2_loader.h"
#include "host/win32/win32_host.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// Strings the runtime returns are the caller's to free.
std::u16string TakeCoTaskString(LPWSTR text) {
  // The text is copied before it is freed; a null pointer gives an empty string, and CoTaskMemFree
  // accepts null.
  std::u16string out = text ? U16(text) : std::u16string();
  CoTaskMemFree(text);
  return out;
}

// Portable paths may use "/", while the calls that take these paths expect "\".
std::wstring NativePath(const std::string& path) {
  std::wstring wide = Wide(text::Utf8ToUtf16Lenient(path));
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::wstring ExecutableFolderW() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A return of MAX_PATH means a truncated path; an empty folder is better than a wrong one.
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring folder(path, n);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

// A local path as a file URI: "/" separators, every byte outside the unreserved set encoded.
std::string FileUri(std::u16string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:///";
  for (unsigned char c : text::Utf16ToUtf8(path)) {
    if (c == '\\') c = '/';
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// The paths of the file objects a message carries, as a text/uri-list; empty without any.
std::string DroppedFileUris(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  ComRef<wv2::ICoreWebView2WebMessageReceivedEventArgs2> args2;
  ComRef<wv2::ICoreWebView2ObjectCollectionView> objects;
  // Both the newer event interface and the object list are optional: a runtime without the
  // interface, or a message without objects, yields an empty list.
  if (FAILED(args->QueryInterface(wv2::IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                  args2.OutVoid())) ||
      FAILED(args2->get_AdditionalObjects(objects.Out())) || !objects) {
    return {};
  }
  UINT32 count = 0;
  objects->get_Count(&count);
  std::string list;
  for (UINT32 i = 0; i < count; ++i) {
    ComRef<IUnknown> object;
    ComRef<wv2::ICoreWebView2File> file;
    if (FAILED(objects->GetValueAtIndex(i, object.Out())) || !object ||
        FAILED(object->QueryInterface(wv2::IID_ICoreWebView2File, file.OutVoid()))) {
      // A message may carry objects other than files; those are passed over and the rest still
      // count.
      continue;
    }
    LPWSTR path = nullptr;
    if (SUCCEEDED(file->get_Path(&path)) && path) {
      std::u16string p = TakeCoTaskString(path);
      // Each entry ends in CRLF, as text/uri-list requires.
      if (!p.empty()) list += FileUri(p) + "\r\n";
    } else {
      CoTaskMemFree(path);
    }
  }
  return list;
}

// The main keyboard and the numeric pad have separate codes for plus, minus and zero; both lead to
// the same HostKey.
HostKey KeyOf(UINT key) {
  switch (key) {
    case VK_F5: return HostKey::F5;
    case 'R': return HostKey::R;
    case VK_OEM_PLUS:
    case VK_ADD: return HostKey::Plus;
    case VK_OEM_MINUS:
    case VK_SUBTRACT: return HostKey::Minus;
    case '0':
    case VK_NUMPAD0: return HostKey::Zero;
    default: return HostKey::Other;
  }
}

}  // namespace

// True means only that creation has started. The outcome arrives later in OnEnvironmentCreated,
// while the message loop runs.
bool Win32Host::CreateWebView(const WebViewSetup& setup) {
  wchar_t background[16];
  uint32_t c = setup.backgroundColor;
  // A COLORREF keeps red in its low byte, whereas the variable wants alpha, red, green, blue in
  // hex: 0x00332211 becomes FF112233. It must be set before the environment is created, since the
  // runtime reads it then.
  swprintf(background, 16, L"FF%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", background);
  if (config_.browserArgs && *config_.browserArgs) {
    wchar_t previous[4097];
    DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", previous, 4097);
    // Arguments already in the variable are kept and ours follow after a space. An n above 4096
    // means the value did not fit the buffer, so only ours are used.
    std::wstring args = n > 0 && n <= 4096 ? std::wstring(previous, n) : std::wstring();
    if (!args.empty()) args += L' ';
    args += Wide(config_.browserArgs);
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", args.c_str());
  }
  wv2::CreateEnvironmentWithOptionsFn create = LoadWebView2Loader(ExecutableFolderW());
  if (!create) {
    Trace("loader-missing");
    return false;
  }
  std::wstring userData = NativePath(setup.userDataFolder);
  auto* handler = wv2::EnvironmentCompleted::Create(
      [this](HRESULT result, wv2::ICoreWebView2Environment* environment) {
        return OnEnvironmentCreated(result, environment);
      });
  HRESULT hr = create(nullptr, userData.c_str(), nullptr, handler);
  // Gives up our own reference; the runtime holds one of its own for as long as it needs the
  // handler.
  handler->Release();
  if (FAILED(hr)) Trace("environment-refused");
  return SUCCEEDED(hr);
}

HRESULT Win32Host::OnEnvironmentCreated(HRESULT result,
                                        wv2::ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    engine_.OnWebViewFailed();
    return result;
  }
  // Kept beyond this callback because Respond needs the environment to build its responses.
  environment_.Assign(environment);
  auto* handler = wv2::ControllerCompleted::Create(
      [this](HRESULT r, wv2::ICoreWebView2Controller* controller) {
        return OnControllerCreated(r, controller);
      });
  HRESULT hr = environment_->CreateCoreWebView2Controller(window_, handler);
  handler->Release();
  // No controller callback will follow a refused call, so the engine has to hear of the failure
  // here.
  if (FAILED(hr)) engine_.OnWebViewFailed();
  return S_OK;
}

HRESULT Win32Host::OnControllerCreated(HRESULT result, wv2::ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    engine_.OnWebViewFailed();
    return result;
  }
  controller_.Assign(controller);
  // The bounds remembered in lastBounds_ say nothing about this new controller, so they are marked
  // invalid before the update.
  boundsValid_ = false;
  UpdateWebViewBounds();
  // The window itself stays cloaked until the reveal.
  controller_->put_IsVisible(TRUE);
  // Needs only controller_, so the colour can be set before the web view is fetched and before
  // anything is loaded.
  SetWebViewBackground(engine_.Host().backgroundColor);
  controller_->get_CoreWebView2(webView_.Out());
  if (!webView_) {
    engine_.OnWebViewFailed();
    return E_FAIL;
  }
  ComRef<wv2::ICoreWebView2Settings> settings;
  if (SUCCEEDED(webView_->get_Settings(settings.Out())) && settings) {
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
  }
  // Must come before the queued calls below: a navigation started earlier could pass without its
  // events reaching the engine.
  RegisterWebViewEvents();
  // Keys typed into the window reach the page without a click first.
  controller_->MoveFocus(0);  // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
  Trace("webview");
  // Scripts, zoom and navigation the engine asked for while the web view was on its way.
  std::vector<std::function<void()>> pending;
  // The list is emptied first so that a call that changes pending_ cannot disturb the loop. As
  // webView_ is set by now, a WhenReady inside a call runs at once instead of queueing.
  pending.swap(pending_);
  for (auto& call : pending) call();
  return S_OK;
}

void Win32Host::RegisterWebViewEvents() {
  // One token serves for every registration because no handler is removed singly; they last as
  // long as the controller and web view. Each add call takes its own reference, hence the Release
  // after it.
  wv2::EventRegistrationToken token{};
  auto* keys = wv2::AcceleratorKeyPressed::Create(
      [this](wv2::ICoreWebView2Controller*, wv2::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        wv2::KeyEventKind kind{};
        UINT key = 0;
        if (!args || FAILED(args->get_KeyEventKind(&kind))) return S_OK;
        // Key releases are left alone, or one press would act twice. The system kind covers keys
        // pressed together with Alt.
        if (kind != wv2::kKeyDown && kind != wv2::kSystemKeyDown) return S_OK;
        if (FAILED(args->get_VirtualKey(&key))) return S_OK;
        bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        // Handled keeps the browser from also acting on a key the engine took, such as its own
        // reload on F5.
        if (engine_.OnAcceleratorKey(KeyOf(key), ctrl)) args->put_Handled(TRUE);
        return S_OK;
      });
  controller_->add_AcceleratorKeyPressed(keys, &token);
  keys->Release();
  auto* zoom = wv2::ZoomFactorChanged::Create(
      [this](wv2::ICoreWebView2Controller* sender, IUnknown*) {
        double factor = 0;
        if (sender && SUCCEEDED(sender->get_ZoomFactor(&factor))) engine_.OnZoomChanged(factor);
        return S_OK;
      });
  controller_->add_ZoomFactorChanged(zoom, &token);
  zoom->Release();
  auto* navigated = wv2::NavigationCompleted::Create([this](wv2::ICoreWebView2*, IUnknown*) {
    engine_.OnNavigationCompleted();
    return S_OK;
  });
  webView_->add_NavigationCompleted(navigated, &token);
  navigated->Release();
  auto* loading = wv2::ContentLoading::Create([this](wv2::ICoreWebView2*, IUnknown*) {
    engine_.OnPageLoadCommitted();
    return S_OK;
  });
  webView_->add_ContentLoading(loading, &token);
  loading->Release();
  auto* received = wv2::WebMessageReceived::Create(
      [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
        if (!args) return S_OK;
        LPWSTR source = nullptr;
        // The sender's address goes along with each message so that the engine knows which
        // document spoke.
        std::u16string document =
            SUCCEEDED(args->get_Source(&source)) ? TakeCoTaskString(source) : std::u16string();
        LPWSTR text = nullptr;
        // Succeeds only if the page posted a string. Any other value is fetched as JSON below, and
        // the last argument of OnPageMessage tells the two apart. A string returns early, so files
        // are looked for only beside a JSON message.
        if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text) {
          engine_.OnPageMessage(document, TakeCoTaskString(text), false);
          return S_OK;
        }
        CoTaskMemFree(text);
        LPWSTR json = nullptr;
        if (SUCCEEDED(args->get_WebMessageAsJson(&json)) && json)
          engine_.OnPageMessage(document, TakeCoTaskString(json), true);
        else
          CoTaskMemFree(json);
        // Files the page passes along (a drop onto it) reach the engine as any drop does; only
        // the page's own documents can pass them.
        if (document.starts_with(engine_.PageOrigin())) {
          std::string uriList = DroppedFileUris(args);
          if (!uriList.empty()) engine_.OnFileDrop(uriList);
        }
        return S_OK;
      });
  webView_->add_WebMessageReceived(received, &token);
  received->Release();
  // The page's own origin only, for the document and for its frames; no window of the runtime's
  // own ever opens.
  auto* starting = wv2::NavigationStarting::Create(
      [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        if (!args || FAILED(args->get_Uri(&uri))) return S_OK;
        // Unless cancelled here, the navigation goes ahead when the handler returns.
        if (!engine_.AllowNavigation(TakeCoTaskString(uri))) args->put_Cancel(TRUE);
        return S_OK;
      });
  // The same handler object serves the top document and the frames, so both follow the engine's
  // one rule.
  webView_->add_NavigationStarting(starting, &token);
  webView_->add_FrameNavigationStarting(starting, &token);
  starting->Release();
  auto* popup = wv2::NewWindowRequested::Create(
      [this](wv2::ICoreWebView2*, wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (args) args->put_Handled(TRUE);
        Trace("new-window-refused");
        return S_OK;
      });
  webView_->add_NewWindowRequested(popup, &token);
  popup->Release();
  auto* failed = wv2::ProcessFailed::Create(
      [this](wv2::ICoreWebView2*, wv2::ICoreWebView2ProcessFailedEventArgs* args) {
        wv2::ProcessFailedKind kind{};
        // The page's process or the whole browser is gone; an unresponsive page or a frame's
        // process is not.
        if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
            (kind == wv2::kBrowserProcessExited || kind == wv2::kRenderProcessExited)) {
          Trace("process-failed " + std::to_string(static_cast<int>(kind)));
          engine_.OnWebViewFailed();
        }
        return S_OK;
      });
  webView_->add_ProcessFailed(failed, &token);
  failed->Release();
  std::u16string mediaFilter =
      u"https://" + std::u16string(config_.mediaHost ? config_.mediaHost : u"") + u"/*";
  if (config_.mediaHost && *config_.mediaHost)
    webView_->AddWebResourceRequestedFilter(WideZ(mediaFilter), wv2::kResourceContextAll);
  auto* requested = wv2::WebResourceRequested::Create(
      [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
        OnResourceRequested(args);
        return S_OK;
      });
  webView_->add_WebResourceRequested(requested, &token);
  requested->Release();
}

// Queued calls run later, in the order they were made, so callers must capture copies of their
// text and not views. A call may rely on controller_ as well as webView_, since the controller is
// assigned first.
void Win32Host::WhenReady(std::function<void()> call) {
  if (webView_) {
    call();
  } else {
    pending_.push_back(std::move(call));
  }
}

void Win32Host::ReleaseWebView() {
  // Calls still waiting are dropped, as they would need the objects released below.
  pending_.clear();
  webView_.Reset();
  controller_.Reset();
  environment_.Reset();
}

// The mapping is made when the web view exists; it is there since runtime 1.0.864.
bool Win32Host::ServePageFolder(std::u16string_view host, const std::string& folder) {
  // Copied because the view may be gone by the time the queued call runs.
  std::u16string name(host);
  std::wstring path = NativePath(folder);
  WhenReady([this, name, path] {
    ComRef<wv2::ICoreWebView2_3> webView3;
    if (FAILED(webView_->QueryInterface(wv2::IID_ICoreWebView2_3, webView3.OutVoid())) ||
        FAILED(webView3->SetVirtualHostNameToFolderMapping(WideZ(name), path.c_str(),
                                                           wv2::kAccessAllow))) {
      Trace("folder-mapping-failed");
    }
  });
  // Says that the mapping was accepted for setup, not that it worked; a refusal shows up only in
  // the trace.
  return true;
}

void Win32Host::AddDocumentScript(std::u16string_view script) {
  std::u16string text(script);
  WhenReady([this, text] {
    auto* done = wv2::ScriptAdded::Create([](HRESULT, LPCWSTR) { return S_OK; });
    webView_->AddScriptToExecuteOnDocumentCreated(WideZ(text), done);
    done->Release();
  });
}

bool Win32Host::Navigate(std::u16string_view uri) {
  std::u16string target(uri);
  WhenReady([this, target] { webView_->Navigate(WideZ(target)); });
  return true;
}

// NavigateToString gives the document no origin of its own; the page is served instead under
// baseUri from memory, so its messages come from the page's origin.
void Win32Host::NavigateToString(std::u16string_view html, std::u16string_view baseUri) {
  // Kept in members, not captured, because OnResourceRequested reads them when the runtime asks
  // for the page. They must therefore be set before the navigation starts, and a later call
  // replaces the page served.
  inlineUri_ = std::u16string(baseUri);
  inlineHtml_ = std::u16string(html);
  WhenReady([this] {
    // The filter has to precede Navigate, or the request would go to the network instead of to
    // OnResourceRequested.
    webView_->AddWebResourceRequestedFilter(WideZ(inlineUri_), wv2::kResourceContextAll);
    webView_->Navigate(WideZ(inlineUri_));
  });
}

// Returning without a response leaves the request to the runtime.
void Win32Host::OnResourceRequested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<wv2::ICoreWebView2WebResourceRequest> request;
  if (!args || !environment_ || FAILED(args->get_Request(request.Out())) || !request) return;
  LPWSTR uriText = nullptr;
  if (FAILED(request->get_Uri(&uriText))) return;
  std::u16string uri = TakeCoTaskString(uriText);
  // The comparison is exact, so inlineUri_ must be spelled the way the runtime reports the
  // address.
  if (!inlineUri_.empty() && uri == inlineUri_) {
    MediaAnswer page;
    page.status = 200;
    page.reason = "OK";
    page.body = MediaAnswer::Body::Bytes;
    page.bytes = text::Utf16ToUtf8(inlineHtml_);
    page.headers = {{"Content-Type", "text/html; charset=utf-8"},
                    {"Content-Length", std::to_string(page.bytes.size())},
                    {"Cache-Control", "no-cache"}};
    return Respond(args, page);
  }
  std::string base = services_.MediaServerBase();
  std::string uri8 = text::Utf16ToUtf8(uri);
  // The runtime answers anything that is not below the media host itself.
  if (base.empty() || uri8.size() <= base.size() ||
      CompareStringOrdinal(Wide(text::Utf8ToUtf16Lenient(uri8.substr(0, base.size()))).c_str(),
                           -1, Wide(text::Utf8ToUtf16Lenient(base)).c_str(), -1,
                           TRUE) != CSTR_EQUAL) {
    return;
  }
  // Stays empty when the request has no Range header.
  std::string range;
  ComRef<wv2::ICoreWebView2HttpRequestHeaders> headers;
  LPWSTR value = nullptr;
  if (SUCCEEDED(request->get_Headers(headers.Out())) && headers &&
      SUCCEEDED(headers->GetHeader(L"Range", &value)) && value) {
    range = text::Utf16ToUtf8(TakeCoTaskString(value));
  } else {
    CoTaskMemFree(value);
  }
  Respond(args, engine_.AnswerMediaRequest(std::string_view(uri8).substr(base.size()), range));
}

void Win32Host::Respond(wv2::ICoreWebView2WebResourceRequestedEventArgs* args,
                        const MediaAnswer& answer) {
  ComRef<IStream> stream;
  if (answer.body == MediaAnswer::Body::File) {
    // Large files are streamed from the disk, never read whole.
    SHCreateStreamOnFileEx(Wide(text::Utf8ToUtf16Lenient(answer.filePath)).c_str(),
                           STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                           stream.Out());
  } else {
    const std::string& bytes = answer.bytes;
    // A movable block of size 0 would have no memory to lock, so an empty body still gets one
    // byte.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (memory) {
      if (void* p = GlobalLock(memory)) {
        memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(memory);
      }
      // TRUE hands the block to the stream, which frees it on its last release; only when no
      // stream was made is it freed here.
      if (SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, stream.Out()))) {
        ULARGE_INTEGER size;
        size.QuadPart = bytes.size();
        // The block can be larger than asked for, and the stream starts out with the block's size.
        // This cuts it to the real length, down to 0 for an empty body.
        stream->SetSize(size);
      } else {
        GlobalFree(memory);
      }
    }
  }
  std::string headers;
  // The runtime takes all headers as one text, one per line, separated by CRLF.
  for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\r\n";
  std::wstring reason = Wide(text::Utf8ToUtf16Lenient(answer.reason));
  std::wstring headerText = Wide(text::Utf8ToUtf16Lenient(headers));
  ComRef<wv2::ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(environment_->CreateWebResourceResponse(stream.Get(), answer.status,
                                                        reason.c_str(), headerText.c_str(),
                                                        response.Out()))) {
    args->put_Response(response.Get());
  }
}

void Win32Host::SetWebViewBackground(uint32_t colorref) {
  ComRef<wv2::ICoreWebView2Controller2> controller2;
  // Runtimes without this interface keep the colour they have, as does a call made before the
  // controller exists.
  if (!controller_ ||
      FAILED(controller_->QueryInterface(wv2::IID_ICoreWebView2Controller2,
                                         controller2.OutVoid()))) {
    return;
  }
  // The order is alpha, red, green, blue, with alpha 255 for opaque: 0x000080FF becomes 255, 255,
  // 128, 0.
  wv2::Color color{255, static_cast<BYTE>(colorref & 0xFF),
                   static_cast<BYTE>((colorref >> 8) & 0xFF),
                   static_cast<BYTE>((colorref >> 16) & 0xFF)};
  controller2->put_DefaultBackgroundColor(color);
}

bool Win32Host::GetZoom(double& factor) {
  // False before the controller exists, so the caller must not use factor then.
  return controller_ && SUCCEEDED(controller_->get_ZoomFactor(&factor));
}

void Win32Host::SetZoom(double factor) {
  // Waits for the web view, so a zoom set early is applied once the controller is there.
  WhenReady([this, factor] { controller_->put_ZoomFactor(factor); });
}

void Win32Host::PostPageJson(std::u16string_view json) {
  // Unlike scripts and navigations, messages are not queued: without a web view they are dropped.
  // The copy by Wide also supplies the terminating null, which a view need not have.
  if (webView_) webView_->PostWebMessageAsJson(Wide(json).c_str());
}

void Win32Host::PostPageString(std::u16string_view text) {
  if (webView_) webView_->PostWebMessageAsString(Wide(text).c_str());
}

void Win32Host::ExecuteScript(std::u16string_view script) {
  // Null for the handler: the script's result is not wanted. A call before the web view exists
  // does nothing, whereas AddDocumentScript waits.
  if (webView_) webView_->ExecuteScript(Wide(script).c_str(), nullptr);
}

}  // namespace WebView2ToolHost
