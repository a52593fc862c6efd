#pragma once
// What the portable host asks of a window backend (gtk/, win32/).
//
// The host engine (host_engine.h) owns the run: the start-up order, the page-message policy,
// the scheme's path rules, the runner, the close order. A backend implements only the platform
// calls below, each a few lines, and forwards its platform's events to the engine's On* entry
// points. A backend decides nothing: every "whether" and "when" is asked of the engine.
//
// Every call is for the UI thread only, except PostMessage.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/prefs.h"

namespace WebView2ToolHost {

class ServicePlatform;

enum class ShowCommand { Show, Maximize, Restore, Minimize };

// The web engine a backend hosts; it names the runtime in the runtime-missing message.
enum class WebRuntime { WebView2, WebKitGtk };

struct MainWindowSetup {
  Rect rect;
  std::u16string title;
  std::u16string className;  // the window class, or the role a window manager can match
  int32_t minWidth = 0, minHeight = 0;
  uint32_t backgroundColor = 0;  // 0x00BBGGRR
  std::string_view icon;         // icon file bytes; empty: no icon
};

struct WebViewSetup {
  std::string userDataFolder;  // empty: keep no data between runs
  uint32_t backgroundColor = 0;
};

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  virtual WebRuntime Runtime() const = 0;
  // Resources the program carries: raw data by number, and the bridge script and style sheet.
  // Empty when absent.
  virtual std::string_view RawData(int32_t number) = 0;
  virtual std::string_view IconData(int32_t number) = 0;
  virtual std::string_view BridgeScript() = 0;
  virtual std::string_view StyleSheet() = 0;

  // Window.
  virtual MonitorList Monitors() = 0;
  virtual bool CreateMainWindow(const MainWindowSetup& setup) = 0;  // false: the run ends with 1
  virtual void CreateSplash() = 0;
  virtual void DestroySplash() = 0;
  virtual bool HasWindow() = 0;
  virtual bool IsMaximized() = 0;
  virtual bool IsMinimized() = 0;
  virtual void SetBorderColor(uint32_t colorref) = 0;  // paints the band anew
  virtual void Uncloak() = 0;                          // takes the cover off the web view
  virtual void ShowWindow(ShowCommand command) = 0;
  virtual void Activate() = 0;  // raise and focus
  virtual bool IsPrimaryButtonDown() = 0;
  virtual void BeginMove() = 0;  // a system move that ends when the primary button is released
  virtual void DestroyWindow() = 0;  // the loop then ends
  virtual bool GetPlacement(WindowPlacement& placement) = 0;
  // Modal error box owned by the window (or by nothing); returns when dismissed.
  virtual void ShowError(std::u16string_view text, std::u16string_view caption) = 0;

  // Timers (ids of host_messages.h) and the one way in from other threads.
  virtual void SetTimer(int id, int32_t ms) = 0;
  virtual void KillTimer(int id) = 0;
  // Any thread: queues a host message for the UI thread (payload as for kMsgRunResult).
  virtual void PostMessage(uint32_t message, void* payload) = 0;

  // Activations of second starts and the system's requests to end (signals, session end); both
  // arrive as engine calls.
  virtual void WatchActivations() = 0;
  virtual void WatchTermination() = 0;
  virtual void RunLoop() = 0;  // until the main window is destroyed

  // Web view. CreateWebView false: the runtime is missing. A backend whose web view can be made
  // and load before the main window exists answers false to WebViewNeedsWindow; the view then
  // joins the window when it is made.
  virtual bool WebViewNeedsWindow() const { return true; }
  virtual bool CreateWebView(const WebViewSetup& setup) = 0;
  virtual bool HasWebView() = 0;
  virtual void ReleaseWebView() = 0;
  // The scheme of page URIs: "toolhost" for a scheme of our own, "https" for a virtual host.
  virtual std::u16string_view PageScheme() = 0;
  // Serve folder under https:// + host (a virtual host mapping); a backend whose scheme asks
  // the engine for each request has nothing to do.
  virtual bool ServePageFolder(std::u16string_view host, const std::string& folder) = 0;
  virtual void AddDocumentScript(std::u16string_view script) = 0;
  virtual bool Navigate(std::u16string_view uri) = 0;
  virtual void NavigateToString(std::u16string_view html, std::u16string_view baseUri) = 0;
  virtual void SetWebViewBackground(uint32_t colorref) = 0;
  // Native popups the page opens (a select's list, menus) in the page's light or dark look.
  virtual void SetNativeTheme(bool /*dark*/) {}
  virtual bool GetZoom(double& factor) = 0;
  virtual void SetZoom(double factor) = 0;
  virtual void PostPageJson(std::u16string_view json) = 0;
  // Posts the JSON object head (ending in '}') with one more string field, key: text, added last.
  // A backend may hand a large text over beside the object instead of escaped into it.
  virtual void PostPageJsonWithText(std::u16string_view head, std::u16string_view key,
                                    std::u16string_view text);
  virtual void PostPageString(std::u16string_view text) = 0;
  virtual void ExecuteScript(std::u16string_view script) = 0;

  // The platform calls of the page's services (pickers, clipboard, opening, relaunch, media
  // server); null: those requests are read and dropped.
  virtual ServicePlatform* Services() { return nullptr; }

  // Diagnostics (the window tests read them); nothing by default.
  virtual void Trace(std::string_view) {}
  // False when Trace writes nowhere: callers then skip building a large event text.
  virtual bool Tracing() const { return true; }
};

}  // namespace WebView2ToolHost
