/*
 * Answers the engine's platform calls from public fields that a test sets beforehand, and logs
 * actions as lines that begin with a short call name. RunLoop hands control to the test's loop
 * function, which plays the events by calling the engine directly. Posted messages are stored, not
 * delivered, so the test has to pass them to OnHostMessage itself. One mutex guards both the log
 * and the posted list, because a handler's result can be posted from another thread while the loop
 * runs.
 */
#pragma once
// A backend that records every platform call as a line of text, for host tests without a
// display. The loop runs a scripted list of events.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/host_platform.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

inline std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

class FakePlatform : public HostPlatform {
 public:
  std::vector<std::string> calls;
  // window and webView start as true, so HasWindow and HasWebView say yes even before the create
  // calls. A test that depends on the time before creation has to clear them first.
  bool window = true, webView = true, maximized = false, minimized = false, buttonDown = true;
  // The create flags become both the return value of the create call and the new window or webView
  // state. viewNeedsWindow decides whether the engine makes the window or the web view first.
  bool zoomOk = true, createWindowOk = true, createWebViewOk = true, viewNeedsWindow = true;
  double zoom = 1.25;
  std::string page = "<html><head><title>T</title></head><body></body></html>";
  std::vector<std::pair<uint32_t, void*>> posted;
  std::function<void()> loop;  // what happens while the loop runs
  WebRuntime runtime = WebRuntime::WebView2;

  WebRuntime Runtime() const override { return runtime; }
  // Only resource 100 exists, the number HostRunner puts in its config. The view points into page,
  // so page must not be changed while a caller still uses it.
  std::string_view RawData(int32_t number) override {
    return number == 100 ? std::string_view(page) : std::string_view();
  }
  std::string_view IconData(int32_t) override { return {}; }
  std::string_view BridgeScript() override { return "/*bridge*/"; }
  std::string_view StyleSheet() override { return "b{}"; }

  MonitorList Monitors() override { return {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}}; }
  bool CreateMainWindow(const MainWindowSetup& s) override {
    // Logged as left,top, then width x height, then the title, for example "CreateMainWindow
    // 520,210 880x660 T".
    Log("CreateMainWindow " + std::to_string(s.rect.left) + "," + std::to_string(s.rect.top) +
        " " + std::to_string(s.rect.Width()) + "x" + std::to_string(s.rect.Height()) + " " +
        U8(s.title));
    window = createWindowOk;
    return createWindowOk;
  }
  void CreateSplash() override { Log("CreateSplash"); }
  void DestroySplash() override { Log("DestroySplash"); }
  bool HasWindow() override { return window; }
  bool IsMaximized() override { return maximized; }
  bool IsMinimized() override { return minimized; }
  void SetBorderColor(uint32_t c) override { Log(Hex("Border", c)); }
  void Uncloak() override { Log("Uncloak"); }
  void ShowWindow(ShowCommand c) override {
    // Indexed by the enumerator's value, so this list must keep the order of ShowCommand.
    static const char* names[] = {"Show", "Maximize", "Restore", "Minimize"};
    Log(std::string("ShowWindow ") + names[static_cast<int>(c)]);
  }
  void Activate() override { Log("Activate"); }
  bool IsPrimaryButtonDown() override { return buttonDown; }
  void BeginMove() override { Log("BeginMove"); }
  void DestroyWindow() override {
    Log("DestroyWindow");
    // The web view goes with its window, so HasWebView is false from here on too.
    window = false;
    webView = false;
  }
  bool GetPlacement(WindowPlacement& p) override {
    Log("GetPlacement");
    // Left 1 and right 801 make a width of 800; the termination test expects these numbers in the
    // saved preferences.
    p.normal = {1, 2, 801, 602};
    p.maximized = maximized;
    return true;
  }
  void ShowError(std::u16string_view text, std::u16string_view caption) override {
    Log("ShowError " + U8(caption) + ": " + U8(text));
  }

  void SetTimer(int id, int32_t ms) override {
    Log("SetTimer " + std::to_string(id) + " " + std::to_string(ms));
  }
  void KillTimer(int id) override { Log("KillTimer " + std::to_string(id)); }
  // Any thread, as the runner posts its results.
  void PostMessage(uint32_t m, void* payload) override {
    {
      // The lock ends with this block because Log takes the same non-recursive mutex; calling it
      // with the lock held would deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      posted.emplace_back(m, payload);
    }
    Log(Hex("Post", m, "%s %#x"));
  }
  size_t PostedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted.size();
  }
  // The payloads posted so far with message m, while other threads may still post.
  std::vector<void*> PostedPayloads(uint32_t m) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<void*> out;
    for (const auto& [message, payload] : posted) {
      if (message == m) out.push_back(payload);
    }
    return out;
  }

  void WatchActivations() override { Log("WatchActivations"); }
  void WatchTermination() override { Log("WatchTermination"); }
  void RunLoop() override {
    Log("RunLoop");
    // Without a loop function the call returns at once and the run goes straight on to its
    // shutdown.
    if (loop) loop();
  }

  bool WebViewNeedsWindow() const override { return viewNeedsWindow; }
  bool CreateWebView(const WebViewSetup&) override {
    Log("CreateWebView");
    webView = createWebViewOk;
    return createWebViewOk;
  }
  bool HasWebView() override { return webView; }
  void ReleaseWebView() override {
    Log("ReleaseWebView");
    webView = false;
  }
  std::u16string_view PageScheme() override { return u"toolhost"; }
  bool ServePageFolder(std::u16string_view, const std::string&) override { return true; }
  void AddDocumentScript(std::u16string_view s) override {
    // Only the first 80 units are logged, so a test can check how a script begins but not its
    // tail.
    Log("DocumentScript " + U8(s.substr(0, 80)));
  }
  bool Navigate(std::u16string_view uri) override {
    Log("Navigate " + U8(uri));
    return true;
  }
  void NavigateToString(std::u16string_view html, std::u16string_view base) override {
    // Logs the page's length in UTF-16 units instead of its text.
    Log("NavigateToString " + U8(base) + " " + std::to_string(html.size()));
  }
  void SetWebViewBackground(uint32_t c) override { Log(Hex("WebViewBackground", c)); }
  void SetNativeTheme(bool dark) override { Log(dark ? "NativeTheme dark" : "NativeTheme light"); }
  bool GetZoom(double& f) override {
    Log("GetZoom");
    f = zoom;
    return zoomOk;
  }
  void SetZoom(double f) override {
    char buf[32];
    snprintf(buf, sizeof buf, "SetZoom %.3f", f);
    Log(buf);
    // Kept so that the next GetZoom answers the value just set, as the zoom key tests need when
    // they read the result back.
    zoom = f;
  }
  void PostPageJson(std::u16string_view json) override { Log("Json " + U8(json)); }
  void PostPageJsonWithText(std::u16string_view head, std::u16string_view key,
                            std::u16string_view text) override {
    Log("JsonWithText " + U8(head) + " " + U8(key) + "=" + U8(text));
  }
  void PostPageString(std::u16string_view s) override { Log("String " + U8(s)); }
  void ExecuteScript(std::u16string_view s) override { Log("Script " + U8(s)); }

  // Calls that start with prefix, in order.
  std::vector<std::string> Matching(std::string_view prefix) const {
    // This is a prefix match: "Json" also finds "JsonWithText" lines, while "Script" does not find
    // "DocumentScript". It reads calls without the lock, so no other thread should be logging
    // meanwhile.
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (std::string_view(c).starts_with(prefix)) out.push_back(c);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  void Log(std::string s) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::move(s));
  }
  // The default format pads to six digits for colours, so 0x1514 is logged as 001514. A format
  // passed in must take one string and one unsigned number, in that order.
  static std::string Hex(const char* what, uint32_t v, const char* format = "%s %06x") {
    char buf[48];
    snprintf(buf, sizeof buf, format, what, v);
    return buf;
  }
};

}  // namespace WebView2ToolHost
