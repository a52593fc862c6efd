#pragma once
// The Win32 backend of one window run: the frameless main window with its band, the splash, the
// WebView2 web view and the shell services. UI thread only, except PostMessage.
#include "host/win32/win32_api.h"

#include <memory>
#include <string>

#include "host/core/host_platform.h"
#include "host/core/runner.h"
#include "host/core/tool_host.h"
#include "host/win32/com_callback.h"
#include "host/win32/registry_prefs.h"
#include "host/win32/webview2.h"

namespace WebView2ToolHost {

class Win32Host final : public HostPlatform {
 public:
  Win32Host(const HostConfig& config, std::u16string toolName);
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  // The host run after the single-instance gate; returns the exit code.
  int Run();

  // HostPlatform
  bool HasWindow() override { return window_ && IsWindow(window_); }
  bool HasWebView() override { return static_cast<bool>(webView_); }
  bool IsMaximized() override { return window_ && ::IsZoomed(window_); }
  bool IsMinimized() override { return window_ && ::IsIconic(window_); }
  void SetTimer(int id, int32_t ms) override;
  void KillTimer(int id) override;
  void PostMessage(uint32_t message, void* payload) override;
  void DestroySplash() override;
  void SetBorderColor(uint32_t colorref) override;
  void Uncloak() override;
  void ShowWindow(ShowCommand command) override;
  void Activate() override;
  void BeginMove() override;
  void DestroyWindow() override;
  bool GetPlacement(WindowPlacement& placement) override;
  void ShowError(std::u16string_view text, std::u16string_view caption) override;
  void SetWebViewBackground(uint32_t colorref) override;
  bool GetZoom(double& factor) override;
  void PostPageJson(std::u16string_view json) override;
  void PostPageString(std::u16string_view text) override;
  void ExecuteScript(std::u16string_view script) override;

  ToolHost& Host() { return host_; }
  HWND Window() const { return window_; }
  PrefsStore& Prefs() { return prefs_; }
  // One line per event with a millisecond tick, appended to the file named by
  // QUENLAR_HOST_TRACE; the window tests under Wine read it.
  void Trace(std::string_view event);

 private:
  // win32_window.cpp
  bool RegisterWindowClasses();
  bool CreateMainWindow(const Rect& rect);
  void FinishMainWindow();
  void CreateSplash();
  void PaintSplash(HDC dc, int width, int height);
  void SetIcons();
  void UpdateWebViewBounds();
  MonitorList Monitors() const;
  LRESULT MainProc(UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam);

  // win32_webview.cpp
  void CreateWebViewEnvironment();
  HRESULT OnEnvironmentCreated(HRESULT result, wv2::ICoreWebView2Environment* environment);
  HRESULT OnControllerCreated(HRESULT result, wv2::ICoreWebView2Controller* controller);
  void Navigate();
  void OnWebMessage(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);
  void DropFromPage(wv2::ICoreWebView2WebMessageReceivedEventArgs* args);

  ToolHost host_;
  RegistryPrefs prefs_;
  std::unique_ptr<Runner> runner_;
  std::u16string exeFolder_;
  std::string bridge_, css_;
  HANDLE trace_ = INVALID_HANDLE_VALUE;

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  HWND splash_ = nullptr;
  HBRUSH classBrush_ = nullptr;
  HICON iconBig_ = nullptr;
  HICON iconSmall_ = nullptr;
  Rect lastBounds_;
  bool boundsValid_ = false;

  ComRef<wv2::ICoreWebView2Environment> environment_;
  ComRef<wv2::ICoreWebView2Controller> controller_;
  ComRef<wv2::ICoreWebView2> webView_;
};

// Raw data resources of our own beside the page (100) and the page icon (2).
inline constexpr int kBridgeResource = 101;
inline constexpr int kStyleResource = 102;

// Raw data resource of the executable (RT_RCDATA); empty when missing.
std::string_view RawDataResource(HINSTANCE instance, int number);

}  // namespace WebView2ToolHost
