#pragma once
// The GTK backend of one window run: the main window with its frame band, the splash, the web
// view and the single-instance listener. UI thread only, except PostMessage.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "host/core/host_platform.h"
#include "host/posix/key_file_prefs.h"
#include "host/core/runner.h"
#include "host/core/instance_gate.h"
#include "host/core/tool_host.h"
#include "host/posix/activation_listener.h"

namespace WebView2ToolHost {

class GtkHost final : public HostPlatform {
 public:
  GtkHost(const HostConfig& config, std::u16string toolName, InstanceGate gate);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // The host run after the single-instance gate; returns the exit code.
  int Run();

  // HostPlatform
  bool HasWindow() override { return window_ != nullptr; }
  bool HasWebView() override { return webView_ != nullptr; }
  bool IsMaximized() override { return maximized_; }
  bool IsMinimized() override { return minimized_; }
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
  // Diagnostics for the window tests and the start-up benchmark: one line per event, with the
  // wall-clock time in microseconds, appended to the file named by QUENLAR_HOST_TRACE.
  void Trace(std::string_view event);

 private:
  // gtk_window.cpp
  bool CreateMainWindow(const Rect& rect);
  void CreateSplash();
  void UpdateBand();
  MonitorList Monitors() const;
  static gboolean OnWindowDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnCoverDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnSplashDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);

  // gtk_webview.cpp
  void CreateWebView();
  void Navigate();
  void OnPageMessage(const std::string& text);
  void ListenForActivations();
  // Any thread: runs the task on the UI thread; a task that never runs is still destroyed.
  void PostTask(std::function<void()> task);
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer self);

  ToolHost host_;
  KeyFilePrefs prefs_;
  std::unique_ptr<Runner> runner_;
  InstanceGate gate_;
  std::unique_ptr<ActivationListener> activations_;
  std::string appHost_;
  std::string bridge_, css_;
  bool automation_ = false;
  int traceFd_ = -1;

  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* cover_ = nullptr;
  GtkWidget* splash_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  GdkCursor* cursor_ = nullptr;
  int cursorEdge_ = -1;
  guint timers_[4] = {0, 0, 0, 0};
  guint splashTimer_ = 0;
  guint saveTimer_ = 0;
  bool maximized_ = false;
  bool minimized_ = false;
  Rect normal_;
};

// UTF-16 <-> UTF-8 for GTK's strings.
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
GdkRGBA RgbaOf(uint32_t colorref);

}  // namespace WebView2ToolHost
