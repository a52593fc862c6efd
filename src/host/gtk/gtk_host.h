#pragma once
// The GTK backend of one window run: each HostPlatform call made with GTK and WebKitGTK, and
// GTK's events forwarded to the engine. UI thread only, except PostMessage.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "host/core/host_engine.h"
#include "host/core/host_platform.h"
#include "host/core/instance_gate.h"
#include "host/gtk/gtk_services.h"
#include "host/posix/activation_listener.h"

namespace WebView2ToolHost {

class GtkHost final : public HostPlatform {
 public:
  GtkHost(HostEngine& engine, InstanceGate gate);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  WebRuntime Runtime() const override { return WebRuntime::WebKitGtk; }
  std::string_view RawData(int32_t number) override;
  std::string_view IconData(int32_t number) override;
  std::string_view BridgeScript() override;
  std::string_view StyleSheet() override;

  MonitorList Monitors() override;
  bool CreateMainWindow(const MainWindowSetup& setup) override;
  void CreateSplash() override;
  void DestroySplash() override;
  bool HasWindow() override { return window_ != nullptr; }
  bool IsMaximized() override { return maximized_; }
  bool IsMinimized() override { return minimized_; }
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

  void WatchActivations() override;
  void WatchTermination() override;
  void RunLoop() override;

  bool WebViewNeedsWindow() const override { return false; }
  bool CreateWebView(const WebViewSetup& setup) override;
  bool HasWebView() override { return webView_ != nullptr; }
  void ReleaseWebView() override;
  std::u16string_view PageScheme() override { return u"toolhost"; }
  bool ServePageFolder(std::u16string_view, const std::string&) override { return true; }
  void AddDocumentScript(std::u16string_view script) override;
  bool Navigate(std::u16string_view uri) override;
  void NavigateToString(std::u16string_view html, std::u16string_view baseUri) override;
  void SetWebViewBackground(uint32_t colorref) override;
  void SetNativeTheme(bool dark) override;
  bool GetZoom(double& factor) override;
  void SetZoom(double factor) override;
  void PostPageJson(std::u16string_view json) override;
  void PostPageJsonWithText(std::u16string_view head, std::u16string_view key,
                            std::u16string_view text) override;
  void PostPageString(std::u16string_view text) override;
  void ExecuteScript(std::u16string_view script) override;
  ServicePlatform* Services() override { return &services_; }

  // One line per event, with the wall-clock time in microseconds, appended to the file named
  // by QUENLAR_HOST_TRACE (window tests, start-up benchmark).
  void Trace(std::string_view event) override;
  bool Tracing() const override { return traceFd_ >= 0; }

  static constexpr int kTimerCount = 5;  // ids 1..4
  // SIGTERM, SIGINT or SIGHUP reached the loop.
  void OnEndSignal();

 private:
  static gboolean OnWindowDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnCoverDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnSplashDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);
  void ConnectWebViewSignals();
  void AttachWebView();  // into the window, once both exist
  // Any thread: runs the task on the UI thread; a task that never runs is still destroyed.
  void PostTask(std::function<void()> task);
  void UpdateBand();
  void Deliver(std::u16string_view text, bool json);

  HostEngine& engine_;
  InstanceGate gate_;
  std::unique_ptr<ActivationListener> activations_;
  bool automation_ = false;
  int traceFd_ = -1;
  std::u16string title_;
  GtkServices services_;

  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* cover_ = nullptr;
  GtkWidget* splash_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  bool viewHeld_ = false;  // a reference of ours while the view is outside the window
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  GdkCursor* cursor_ = nullptr;
  int cursorEdge_ = -1;
  guint timers_[kTimerCount] = {};
  guint splashTimer_ = 0;
  bool splashDrawn_ = false;  // traced once, so tests can look at the splash only once it is drawn
  bool maximized_ = false;
  bool minimized_ = false;
  Rect normal_;
};

// Watches SIGTERM, SIGINT and SIGHUP from the start of the window program, and lets those held
// since the run began reach the watch; each goes to the host once it watches them.
void WatchEndSignals();
void StopWatchingEndSignals();

// UTF-16 <-> UTF-8 for GTK's strings.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
GdkRGBA RgbaOf(uint32_t colorref);
// The host's keys by GDK key value (both layouts' plus and minus, the keypad).
HostKey KeyOf(guint keyval);

}  // namespace WebView2ToolHost
