#include "host/win32/win32_api.h"
#include <cstdio>

#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/json_fields.h"
#include "host/core/page.h"
#include "host/core/prefs.h"
#include "host/win32/wide.h"
#include "host/win32/webview2_loader.h"
#include "host/win32/win32_host.h"
#include "platform/folders.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// Strings the runtime returns are the caller's to free.
std::u16string TakeCoTaskString(LPWSTR text) {
  std::u16string out = text ? U16(text) : std::u16string();
  CoTaskMemFree(text);
  return out;
}

std::wstring BackgroundVariable(uint32_t colorref) {
  wchar_t text[16];
  swprintf(text, 16, L"FF%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF,
           (colorref >> 16) & 0xFF);
  return text;
}

// The per-user local application-data folder + "\" + relative, or the temporary folder when the
// former cannot be written.
std::wstring ResolveUserDataFolderW(const std::u16string& relative) {
  std::wstring rel = Wide(relative);
  std::string local = platform::UserDataFolder();
  if (!local.empty()) {
    std::wstring path = Wide(text::Utf8ToUtf16Lenient(local)) + L"\\" + rel;
    platform::CreateFolders(text::Utf16ToUtf8(U16(path)));
    std::wstring probe = path + L"\\~w.tmp";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      DeleteFileW(probe.c_str());
      return path;
    }
  }
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring path = (n > 0 && n <= MAX_PATH ? std::wstring(temp, n) : std::wstring()) + rel;
  platform::CreateFolders(text::Utf16ToUtf8(U16(path)));
  return path;
}

}  // namespace

void Win32Host::CreateWebViewEnvironment() {
  SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR",
                          BackgroundVariable(host_.backgroundColor).c_str());
  std::wstring userData = ResolveUserDataFolderW(host_.dataFolder);
  if (host_.config.browserArgs && *host_.config.browserArgs) {
    wchar_t previous[4097];
    DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", previous, 4097);
    std::wstring args = n > 0 && n <= 4096 ? std::wstring(previous, n) : std::wstring();
    if (!args.empty()) args += L' ';
    args += Wide(host_.config.browserArgs);
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", args.c_str());
  }
  wv2::CreateEnvironmentWithOptionsFn create = LoadWebView2Loader(Wide(exeFolder_));
  if (!create) {
    Trace("loader-missing");
    return ReportRuntimeMissing(host_, *this);
  }
  auto* handler = wv2::EnvironmentCompleted::Create(
      [this](HRESULT result, wv2::ICoreWebView2Environment* environment) {
        return OnEnvironmentCreated(result, environment);
      });
  HRESULT hr = create(nullptr, userData.c_str(), nullptr, handler);
  handler->Release();
  if (FAILED(hr)) ReportRuntimeMissing(host_, *this);
}

HRESULT Win32Host::OnEnvironmentCreated(HRESULT result,
                                        wv2::ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    ReportRuntimeMissing(host_, *this);
    return result;
  }
  environment_.Assign(environment);
  auto* handler = wv2::ControllerCompleted::Create(
      [this](HRESULT r, wv2::ICoreWebView2Controller* controller) {
        return OnControllerCreated(r, controller);
      });
  environment_->CreateCoreWebView2Controller(window_, handler);
  handler->Release();
  return S_OK;
}

HRESULT Win32Host::OnControllerCreated(HRESULT result, wv2::ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    ReportRuntimeMissing(host_, *this);
    return result;
  }
  controller_.Assign(controller);
  boundsValid_ = false;
  UpdateWebViewBounds();
  controller_->put_IsVisible(TRUE);
  SetWebViewBackground(host_.backgroundColor);
  controller_->get_CoreWebView2(webView_.Out());
  if (!webView_) {
    ReportRuntimeMissing(host_, *this);
    return E_FAIL;
  }
  std::u16string mediaFilter =
      u"https://" + std::u16string(host_.config.mediaHost ? host_.config.mediaHost : u"") + u"/*";
  webView_->AddWebResourceRequestedFilter(WideZ(mediaFilter), wv2::kResourceContextAll);
  {
    ComRef<wv2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(webView_->get_Settings(settings.Out())) && settings) {
      settings->put_AreDefaultContextMenusEnabled(FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreDevToolsEnabled(FALSE);
    }
  }
  wv2::EventRegistrationToken token{};
  auto* keys = wv2::AcceleratorKeyPressed::Create(
      [](wv2::ICoreWebView2Controller*, wv2::ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        wv2::KeyEventKind kind{};
        UINT key = 0;
        if (!args || FAILED(args->get_KeyEventKind(&kind))) return S_OK;
        if (kind != wv2::kKeyDown && kind != wv2::kSystemKeyDown) return S_OK;
        if (FAILED(args->get_VirtualKey(&key))) return S_OK;
        if (key == VK_F5 || (key == 'R' && (GetKeyState(VK_CONTROL) & 0x8000)))
          args->put_Handled(TRUE);
        return S_OK;
      });
  controller_->add_AcceleratorKeyPressed(keys, &token);
  keys->Release();
  if (std::optional<uint32_t> zoom = LoadZoom(prefs_)) controller_->put_ZoomFactor(*zoom / 1000.0);
  auto* zoomChanged = wv2::ZoomFactorChanged::Create(
      [this](wv2::ICoreWebView2Controller* sender, IUnknown*) {
        double factor = 0;
        if (sender && SUCCEEDED(sender->get_ZoomFactor(&factor))) SaveZoomFactor(host_, factor);
        return S_OK;
      });
  controller_->add_ZoomFactorChanged(zoomChanged, &token);
  zoomChanged->Release();
  auto* navigated = wv2::NavigationCompleted::Create([this](wv2::ICoreWebView2*, IUnknown*) {
    Trace("navigation-completed");
    OnNavigationCompleted(host_, *this);
    return S_OK;
  });
  webView_->add_NavigationCompleted(navigated, &token);
  navigated->Release();
  auto addScript = [this](const std::u16string& script) {
    auto* done = wv2::ScriptAdded::Create([](HRESULT, LPCWSTR) { return S_OK; });
    webView_->AddScriptToExecuteOnDocumentCreated(WideZ(script), done);
    done->Release();
  };
  addScript(LaunchScript(host_.cliName, host_.launchArgs, bridge_));
  addScript(kFirstFrameProbe);
  auto* received = wv2::WebMessageReceived::Create(
      [this](wv2::ICoreWebView2*, wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
        OnWebMessage(args);
        return S_OK;
      });
  webView_->add_WebMessageReceived(received, &token);
  received->Release();
  Navigate();
  return S_OK;
}

void Win32Host::Navigate() {
  if (!host_.webFolder.empty()) {
    std::u16string appHost =
        host_.config.appHost && *host_.config.appHost ? host_.config.appHost : kDefaultAppHost;
    ComRef<wv2::ICoreWebView2_3> webView3;
    std::wstring folder = Wide(text::Utf8ToUtf16Lenient(host_.webFolder));
    if (SUCCEEDED(webView_->QueryInterface(wv2::IID_ICoreWebView2_3, webView3.OutVoid())) &&
        SUCCEEDED(webView3->SetVirtualHostNameToFolderMapping(WideZ(appHost), folder.c_str(),
                                                              wv2::kAccessAllow))) {
      std::u16string url = u"https://" + appHost + u"/index.html";
      if (SUCCEEDED(webView_->Navigate(WideZ(url)))) return;
    }
  }
  if (!host_.pageHtml.empty()) {
    webView_->NavigateToString(WideZ(InlineStyleSheet(host_.pageHtml, css_)));
  } else {
    webView_->NavigateToString(WideZ(MissingPageHtml(host_.backgroundColor)));
  }
}

void Win32Host::OnWebMessage(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (!args) return;
  LPWSTR text = nullptr;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text) {
    std::u16string message = TakeCoTaskString(text);
    DispatchPageMessage(host_, *this, message);
    return;
  }
  CoTaskMemFree(text);
  LPWSTR json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json)) || !json) return;
  std::u16string message = TakeCoTaskString(json);
  if (JsonGetString(message, u"type") == u"dropFiles") DropFromPage(args);
}

void Win32Host::DropFromPage(wv2::ICoreWebView2WebMessageReceivedEventArgs* args) {
  ComRef<wv2::ICoreWebView2WebMessageReceivedEventArgs2> args2;
  ComRef<wv2::ICoreWebView2ObjectCollectionView> objects;
  if (FAILED(args->QueryInterface(wv2::IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                  args2.OutVoid())) ||
      FAILED(args2->get_AdditionalObjects(objects.Out())) || !objects) {
    return;
  }
  UINT32 count = 0;
  objects->get_Count(&count);
  std::vector<std::u16string> paths;
  for (UINT32 i = 0; i < count; ++i) {
    ComRef<IUnknown> object;
    ComRef<wv2::ICoreWebView2File> file;
    if (FAILED(objects->GetValueAtIndex(i, object.Out())) || !object) continue;
    if (FAILED(object->QueryInterface(wv2::IID_ICoreWebView2File, file.OutVoid()))) continue;
    LPWSTR path = nullptr;
    if (SUCCEEDED(file->get_Path(&path)) && path) {
      std::u16string p = TakeCoTaskString(path);
      if (!p.empty()) paths.push_back(std::move(p));
    } else {
      CoTaskMemFree(path);
    }
  }
  if (!paths.empty()) PostPageJson(DropMessage(paths));
}

void Win32Host::SetWebViewBackground(uint32_t colorref) {
  ComRef<wv2::ICoreWebView2Controller2> controller2;
  if (!controller_ ||
      FAILED(controller_->QueryInterface(wv2::IID_ICoreWebView2Controller2,
                                         controller2.OutVoid()))) {
    return;
  }
  wv2::Color color{255, static_cast<BYTE>(colorref & 0xFF),
                   static_cast<BYTE>((colorref >> 8) & 0xFF),
                   static_cast<BYTE>((colorref >> 16) & 0xFF)};
  controller2->put_DefaultBackgroundColor(color);
}

bool Win32Host::GetZoom(double& factor) {
  return controller_ && SUCCEEDED(controller_->get_ZoomFactor(&factor));
}

void Win32Host::PostPageJson(std::u16string_view json) {
  if (webView_) webView_->PostWebMessageAsJson(Wide(json).c_str());
}

void Win32Host::PostPageString(std::u16string_view text) {
  if (webView_) webView_->PostWebMessageAsString(Wide(text).c_str());
}

void Win32Host::ExecuteScript(std::u16string_view script) {
  if (webView_) webView_->ExecuteScript(Wide(script).c_str(), nullptr);
}

}  // namespace WebView2ToolHost
