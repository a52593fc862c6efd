#pragma once
// The Win32 backend of one window run: the platform calls of the host engine on a frameless
// Win32 window with its band and splash, and a WebView2 web view. It decides nothing: its events
// go to the engine. UI thread only, except PostMessage.
#include "host/win32/win32_api.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/core/host_engine.h"
#include "host/core/host_platform.h"
#include "host/core/instance_gate.h"
#include "host/win32/com_callback.h"
#include "host/win32/webview2.h"
#include "host/win32/win32_services.h"

namespace WebView2ToolHost {

// Raw data resources of our own beside the page (100) and the page icon (2).
inline constexpr int kBridgeResource = 101;
inline constexpr int kStyleResource = 102;

// A resource of the executable's module; empty when missing.
std::string_view ResourceBytes(HINSTANCE instance, int number, LPCWSTR type);

class Win32Host final : public HostPlatform {
 public:
  Win32Host(HostEngine& engine, const HostConfig& config, InstanceGate gate);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  // HostPlatform
  WebRuntime Runtime() const override { return WebRuntime::WebView2; }
  std::string_view RawData(int32_t number) override;
  std::string_view IconData(int32_t number) override;
  std::string_view BridgeScript() override;
  std::string_view StyleSheet() override;
  MonitorList Monitors() override;
  bool CreateMainWindow(const MainWindowSetup& setup) override;
  void CreateSplash() override;
  void DestroySplash() override;
  bool HasWindow() override { return window_ && IsWindow(window_); }
  bool IsMaximized() override { return window_ && ::IsZoomed(window_); }
  bool IsMinimized() override { return window_ && ::IsIconic(window_); }
  void SetBorderColor(uint32_t colorref) override;
  void Uncloak() override;
  void ShowWindow(ShowCommand command) override;
  void Activate() override;
  bool IsPrimaryButtonDown() override;
  void BeginMove() override;
  void DestroyWindow() override;
  bool GetPlacement(WindowPlacement& placement) override;
  void ShowError(std::u16string_view text, std::u16string_view caption) override;
  void SetTimer(int id, int32_t ms) override;
  void KillTimer(int id) override;
  void PostMessage(uint32_t message, void* payload) override;
  void WatchActivations() override {}   // WM_COPYDATA reaches the window
  void WatchTermination() override {}   // WM_ENDSESSION reaches the window
  void RunLoop() override;
  bool CreateWebView(const WebViewSetup& setup) override;
  bool HasWebView() override { return static_cast<bool>(webView_); }
  void ReleaseWebView() override;
  std::u16string_view PageScheme() override { return u"https"; }
  bool ServePageFolder(std::u16string_view host, const std::string& folder) override;
  void AddDocumentScript(std::u16string_view script) override;
  bool Navigate(std::u16string_view uri) override;
  void NavigateToString(std::u16string_view html, std::u16string_view baseUri) override;
  void SetWebViewBackground(uint32_t colorref) override;
  bool GetZoom(double& factor) override;
  void SetZoom(double factor) override;
  void PostPageJson(std::u16string_view json) override;
  void PostPageString(std::u16string_view text) override;
  void ExecuteScript(std::u16string_view script) override;
  ServicePlatform* Services() override { return &services_; }
  // One line per event with a millisecond tick, appended to the file named by
  // QUENLAR_HOST_TRACE; the tests under Wine read it.
  void Trace(std::string_view event) override;

  HWND Window() const { return window_; }

 private:
  // win32_window.cpp
  bool RegisterWindowClasses(const MainWindowSetup& setup);
  void SetIcons();
  void PaintSplash(HDC dc, int width, int height);
  void UpdateWebViewBounds();
  LRESULT MainProc(UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam);

  // win32_webview.cpp
  HRESULT OnEnvironmentCreated(HRESULT result, wv2::ICoreWebView2Environment* environment);
  HRESULT OnControllerCreated(HRESULT result, wv2::ICoreWebView2Controller* controller);
  void RegisterWebViewEvents();
  // Calls made before the controller exists run, in order, once it does.
  void WhenReady(std::function<void()> call);
  // Answers requests for the page shown from memory and for the media host's files.
  void OnResourceRequested(wv2::ICoreWebView2WebResourceRequestedEventArgs* args);
  void Respond(wv2::ICoreWebView2WebResourceRequestedEventArgs* args, const MediaAnswer& answer);

  HostEngine& engine_;
  HostConfig config_;
  InstanceGate gate_;  // held until the process ends
  Win32Services services_;
  HANDLE trace_ = INVALID_HANDLE_VALUE;

  HINSTANCE instance_ = nullptr;
  // Read by runner threads when they post; cleared on the UI thread when the window is gone.
  std::atomic<HWND> window_{nullptr};
  HWND splash_ = nullptr;
  std::u16string splashClassName_;
  std::u16string windowTitle_;
  uint32_t borderColor_ = 0;
  bool cloaked_ = false;
  int32_t minWidth_ = kMinWidth, minHeight_ = kMinHeight;
  bool sizingTimerActive_ = false;
  HBRUSH classBrush_ = nullptr;
  HICON iconBig_ = nullptr;
  HICON iconSmall_ = nullptr;
  Rect lastBounds_;
  bool boundsValid_ = false;

  ComRef<wv2::ICoreWebView2Environment> environment_;
  ComRef<wv2::ICoreWebView2Controller> controller_;
  ComRef<wv2::ICoreWebView2> webView_;
  std::vector<std::function<void()>> pending_;
  std::u16string inlineUri_, inlineHtml_;  // the page shown from memory, under its origin
};

}  // namespace WebView2ToolHost
