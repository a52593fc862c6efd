// Reveal, close, posted messages, page message dispatch and activation, over a recording
// platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/posix/single_instance.h"
#include "map_prefs.h"
#include "text/utf8.h"

namespace WebView2ToolHost {
namespace {

std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

class FakePlatform : public HostPlatform {
 public:
  std::vector<std::string> calls;
  bool window = true, webView = true, maximized = false, minimized = false;
  bool zoomOk = true;
  double zoom = 1.25;
  std::vector<std::pair<uint32_t, void*>> posted;

  bool HasWindow() override { return window; }
  bool HasWebView() override { return webView; }
  bool IsMaximized() override { return maximized; }
  bool IsMinimized() override { return minimized; }
  void SetTimer(int id, int32_t ms) override { Log("SetTimer " + std::to_string(id) + " " + std::to_string(ms)); }
  void KillTimer(int id) override { Log("KillTimer " + std::to_string(id)); }
  void PostMessage(uint32_t m, void* payload) override {
    posted.emplace_back(m, payload);
    char buf[32];
    snprintf(buf, sizeof buf, "Post %#x", m);
    Log(buf);
  }
  void DestroySplash() override { Log("DestroySplash"); }
  void SetBorderColor(uint32_t c) override {
    char buf[32];
    snprintf(buf, sizeof buf, "Border %06x", c);
    Log(buf);
  }
  void Uncloak() override { Log("Uncloak"); }
  void ShowWindow(ShowCommand c) override {
    static const char* names[] = {"Show", "Maximize", "Restore", "Minimize"};
    Log(std::string("ShowWindow ") + names[static_cast<int>(c)]);
  }
  void Activate() override { Log("Activate"); }
  void BeginMove() override { Log("BeginMove"); }
  void DestroyWindow() override {
    Log("DestroyWindow");
    window = false;
    webView = false;
  }
  bool GetPlacement(WindowPlacement& p) override {
    Log("GetPlacement");
    p.normal = {1, 2, 801, 602};
    p.maximized = maximized;
    return true;
  }
  void ShowError(std::u16string_view text, std::u16string_view caption) override {
    Log("ShowError " + U8(caption) + ": " + U8(text));
  }
  void SetWebViewBackground(uint32_t c) override {
    char buf[32];
    snprintf(buf, sizeof buf, "WebViewBackground %06x", c);
    Log(buf);
  }
  bool GetZoom(double& f) override {
    Log("GetZoom");
    f = zoom;
    return zoomOk;
  }
  void PostPageJson(std::u16string_view json) override { Log("Json " + U8(json)); }
  void PostPageString(std::u16string_view s) override { Log("String " + U8(s)); }
  void ExecuteScript(std::u16string_view s) override { Log("Script " + U8(s)); }

 private:
  void Log(std::string s) { calls.push_back(std::move(s)); }
};

struct Fixture {
  HostConfig config;
  ToolHost host;
  FakePlatform platform;
  MapPrefs prefs;
  std::vector<std::u16string> hooked;
  Fixture(bool prepareClose = false) {
    config.backgroundColor = 0x181514;
    config.commandLine = u"--gui";
    config.prepareClose = prepareClose;
    InitToolHost(host, config, u"Quenlar");
    host.prefs = &prefs;
    host.windowTitle = u"Title";
  }
};

using Calls = std::vector<std::string>;

TEST(RevealWindow, OnceInOrder) {
  Fixture f;
  f.host.restoreMaximized = true;
  RevealWindow(f.host, f.platform);
  EXPECT_EQ(f.platform.calls,
            (Calls{"KillTimer 1", "DestroySplash", "Border 181514", "Uncloak", "ShowWindow Show",
                   "ShowWindow Maximize", "Activate", "String __hostShown"}));
  EXPECT_TRUE(f.host.revealed);
  EXPECT_FALSE(f.host.restoreMaximized);
  f.platform.calls.clear();
  OnHostMessage(f.host, f.platform, kMsgFirstFrame, nullptr);  // a second first frame
  OnTimer(f.host, f.platform, kRevealTimer);
  EXPECT_EQ(f.platform.calls, (Calls{"KillTimer 1"}));

  Fixture noWindow;
  noWindow.platform.window = false;
  RevealWindow(noWindow.host, noWindow.platform);
  EXPECT_FALSE(noWindow.host.revealed);
  EXPECT_TRUE(noWindow.platform.calls.empty());
}

TEST(RevealWindow, NavigationReArmsOnlyBeforeTheReveal) {
  Fixture f;
  OnNavigationCompleted(f.host, f.platform);
  EXPECT_EQ(f.platform.calls, (Calls{"SetTimer 1 1500"}));
  RevealWindow(f.host, f.platform);
  f.platform.calls.clear();
  OnNavigationCompleted(f.host, f.platform);
  EXPECT_TRUE(f.platform.calls.empty());
  HostConfig c;
  c.revealDelayMs = 700;
  c.revealTimeoutMs = 0;
  c.closeGraceMs = 0;
  EXPECT_EQ(RevealDelayMs(c), 700);
  EXPECT_EQ(RevealTimeoutMs(c), 5000);
  EXPECT_EQ(CloseGraceMs(c), 1500);
}

TEST(CloseSequence, OrderAndOnce) {
  Fixture f;
  int shutdowns = 0;
  // The runner learns of the close before anything else, so no queued task starts meanwhile.
  f.host.runner.closing = [&] { f.platform.calls.push_back("RunnerClosing"); };
  f.host.runner.shutdown = [&] {
    ++shutdowns;
    f.platform.calls.push_back("RunnerShutdown");
  };
  DispatchPageMessage(f.host, f.platform, u"close");
  ASSERT_EQ(f.platform.posted.size(), 1u);
  EXPECT_EQ(f.platform.posted[0].first, kMsgClose);
  f.platform.calls.clear();
  OnHostMessage(f.host, f.platform, kMsgClose, nullptr);
  EXPECT_EQ(f.platform.calls,
            (Calls{"RunnerClosing", "KillTimer 1", "KillTimer 2", "DestroySplash", "GetPlacement",
                   "GetZoom", "RunnerShutdown", "DestroyWindow"}));
  EXPECT_TRUE(f.host.closing.load());
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(f.prefs.values["WinX"], 1u);
  EXPECT_EQ(f.prefs.values["WinH"], 600u);
  EXPECT_EQ(f.prefs.values["ZoomPermille"], 1250u);
  f.platform.calls.clear();
  OnCloseRequest(f.host, f.platform);  // a second close during the sequence
  RunCloseSequence(f.host, f.platform);
  EXPECT_TRUE(f.platform.calls.empty());
  EXPECT_EQ(shutdowns, 1);
}

TEST(CloseSequence, PrepareCloseAsksThePageFirst) {
  Fixture f(true);
  OnCloseRequest(f.host, f.platform);
  EXPECT_EQ(f.platform.calls,
            (Calls{"GetPlacement",
                   "Script window.__toolPrepareClose&&window.__toolPrepareClose()",
                   "SetTimer 2 1500"}));
  EXPECT_FALSE(f.host.closeStarted);
  DispatchPageMessage(f.host, f.platform, u"close-cancel");
  EXPECT_FALSE(f.host.preparingClose);
  OnCloseRequest(f.host, f.platform);
  f.platform.calls.clear();
  OnCloseRequest(f.host, f.platform);  // asked already: closes at once
  EXPECT_TRUE(f.host.closeStarted);

  Fixture timer(true);
  OnCloseRequest(timer.host, timer.platform);
  OnTimer(timer.host, timer.platform, kCloseAnswerTimer);  // the page never answered
  EXPECT_TRUE(timer.host.closeStarted);

  Fixture ready(true);
  DispatchPageMessage(ready.host, ready.platform, u"close-ready");
  ASSERT_EQ(ready.platform.posted.size(), 1u);
  EXPECT_EQ(ready.platform.posted[0].first, kMsgCloseReady);

  Fixture off;  // prepareClose off: the two answers do nothing
  DispatchPageMessage(off.host, off.platform, u"close-ready");
  DispatchPageMessage(off.host, off.platform, u"close-cancel");
  EXPECT_TRUE(off.platform.calls.empty());
}

TEST(RuntimeMissing, RevealsShowsTheErrorAndDestroys) {
  Fixture f;
  ReportRuntimeMissing(f.host, f.platform);
  ReportRuntimeMissing(f.host, f.platform);
  ASSERT_EQ(f.platform.posted.size(), 1u);
  f.platform.calls.clear();
  OnHostMessage(f.host, f.platform, kMsgRuntimeMissing, nullptr);
  ASSERT_GE(f.platform.calls.size(), 3u);
  EXPECT_EQ(f.platform.calls.front(), "KillTimer 1");
  EXPECT_EQ(f.platform.calls[f.platform.calls.size() - 2],
            "ShowError Title: 未检测到 WebView2 运行时。\n请安装 Microsoft Edge WebView2 Runtime 后重试。");
  EXPECT_EQ(f.platform.calls.back(), "DestroyWindow");
  EXPECT_TRUE(f.host.revealed);
}

TEST(Dispatch, ThemeAndBorder) {
  Fixture f;
  DispatchPageMessage(f.host, f.platform, u"__theme:light");
  EXPECT_EQ(f.platform.calls, (Calls{"Border f9f5f3", "WebViewBackground f9f5f3"}));
  f.platform.calls.clear();
  DispatchPageMessage(f.host, f.platform, u"__theme:light");  // unchanged: nothing
  EXPECT_TRUE(f.platform.calls.empty());
  for (const char16_t* dark : {u"__theme:", u"__theme:Light"}) {
    DispatchPageMessage(f.host, f.platform, u"__theme:light");
    DispatchPageMessage(f.host, f.platform, dark);
    EXPECT_EQ(f.host.backgroundColor, kDarkThemeColor);
  }
  f.platform.calls.clear();
  DispatchPageMessage(f.host, f.platform, u"__border:2a2d33");
  EXPECT_EQ(f.host.borderColor, 0x332d2au);
  DispatchPageMessage(f.host, f.platform, u"__theme:light");
  EXPECT_EQ(f.host.borderColor, 0x332d2au);
  EXPECT_EQ(f.host.backgroundColor, kLightThemeColor);
  for (const char16_t* bad : {u"__border:12345", u"__border:12345g", u"__border:#123456",
                              u"__border:", u"__border:RESET"}) {
    DispatchPageMessage(f.host, f.platform, bad);
    EXPECT_EQ(f.host.borderColor, 0x332d2au);
  }
  DispatchPageMessage(f.host, f.platform, u"__border:AbCdEf");
  EXPECT_EQ(f.host.borderColor, 0xefcdabu);
  DispatchPageMessage(f.host, f.platform, u"__border:reset");
  EXPECT_EQ(f.host.borderColor, kLightThemeColor);
  EXPECT_FALSE(f.host.borderOverridden);
  EXPECT_EQ(f.platform.calls.back(), "Border f9f5f3");
}

TEST(Dispatch, WindowCommandsAndUnknownMessages) {
  Fixture f;
  std::vector<std::u16string> hooked;
  f.host.config.messageHook = [](void* ctx, const char16_t* m) {
    static_cast<std::vector<std::u16string>*>(ctx)->push_back(m);
  };
  f.host.config.messageHookContext = &hooked;
  DispatchPageMessage(f.host, f.platform, u"drag");
  DispatchPageMessage(f.host, f.platform, u"min");
  DispatchPageMessage(f.host, f.platform, u"max");
  f.platform.maximized = true;
  DispatchPageMessage(f.host, f.platform, u"max");
  EXPECT_EQ(f.platform.calls, (Calls{"BeginMove", "ShowWindow Minimize", "ShowWindow Maximize",
                                     "ShowWindow Restore"}));
  f.platform.calls.clear();
  for (const char16_t* m : {u"Close", u"drag ", u"{\"type\":\"nope\"}", u"{\"type\" :\"run\"}",
                            u"{\"type\":\"Run\",\"id\":\"1\"}", u""}) {
    DispatchPageMessage(f.host, f.platform, m);
  }
  EXPECT_TRUE(f.platform.calls.empty());
  EXPECT_EQ(hooked, (std::vector<std::u16string>{u"Close", u"drag ", u"{\"type\":\"nope\"}",
                                                 u"{\"type\" :\"run\"}",
                                                 u"{\"type\":\"Run\",\"id\":\"1\"}", u""}));
}

TEST(Dispatch, RequestsReachTheirHandlers) {
  Fixture f;
  std::vector<RunRequest> runs;
  std::vector<std::u16string> cancels;
  // Without a runner the requests are dropped quietly.
  DispatchPageMessage(f.host, f.platform, u"{\"type\":\"run\",\"id\":\"h1\",\"args\":\"x\"}");
  DispatchPageMessage(f.host, f.platform, u"{\"type\":\"cancel\",\"id\":\"h1\"}");
  f.host.runner.run = [&](const RunRequest& r) { runs.push_back(r); };
  f.host.runner.cancel = [&](const std::u16string& id) { cancels.push_back(id); };
  DispatchPageMessage(f.host, f.platform,
                      u"{\"type\":\"run\",\"id\":\"h1\",\"args\":\"a \\\"b\\\" \\\\u263a\","
                      u"\"lane\":\"control\",\"timeoutMs\":1500}");
  DispatchPageMessage(f.host, f.platform,
                      u"{\"type\":\"cancel\",\"id\":\"h1\",\"policy\":\"always\"}");
  DispatchPageMessage(f.host, f.platform, u"{\"type\":\"cancel\",\"id\":\"\"}");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].id, u"h1");
  EXPECT_EQ(runs[0].args, u"a \"b\" \\u263a");
  EXPECT_EQ(runs[0].lane, u"control");
  EXPECT_EQ(runs[0].timeoutMs, 1500);
  EXPECT_EQ(cancels, (std::vector<std::u16string>{u"h1"}));
  // The services still to come take their requests without answering or crashing.
  for (const char16_t* m :
       {u"{\"type\":\"pick\",\"id\":\"1\"}", u"{\"type\":\"openPath\",\"id\":\"2\"}",
        u"{\"type\":\"openUrl\",\"id\":\"3\"}", u"{\"type\":\"mapFolder\",\"id\":\"4\"}",
        u"{\"type\":\"clipboard\",\"id\":\"5\"}", u"{\"type\":\"winpref\",\"id\":\"6\"}",
        u"{\"type\":\"relaunchAdmin\",\"id\":\"7\"}"}) {
    DispatchPageMessage(f.host, f.platform, m);
  }
  DispatchStructuredMessage(f.host, f.platform, u"{\"type\":\"dropFiles\"}");
  EXPECT_TRUE(f.platform.calls.empty());
}

TEST(Launch, FirstFrameOnceAndEveryActivation) {
  Fixture f;
  f.host.launchArgs = u"";
  DispatchPageMessage(f.host, f.platform, u"__firstFrame");
  DispatchPageMessage(f.host, f.platform, u"__firstFrame");
  EXPECT_EQ(f.platform.calls, (Calls{"Post 0x8003", "Json {\"type\":\"launch\",\"args\":\"\"}",
                                     "Post 0x8003"}));
  f.platform.calls.clear();
  std::string record = EncodeActivation(ActivationTag, u"--gui \"a\tb\"\u4e2d");
  OnActivate(f.host, f.platform, ActivationTag, record.data() + 8, record.size() - 8);
  EXPECT_EQ(f.host.launchArgs, u"--gui \"a\tb\"\u4e2d");
  EXPECT_EQ(f.platform.calls,
            (Calls{"Script window.__toolLaunchArgs=\"--gui \\\"a\\u0009b\\\"\\u4e2d\";",
                   "Json {\"type\":\"launch\",\"args\":\"--gui \\\"a\\tb\\\"\u4e2d\"}",
                   "ShowWindow Show", "Activate"}));

  f.platform.calls.clear();
  f.platform.minimized = true;
  const char empty[2] = {0, 0};  // an empty command line still travels as its terminator
  OnActivate(f.host, f.platform, ActivationTag, empty, 2);
  EXPECT_EQ(f.platform.calls,
            (Calls{"Script window.__toolLaunchArgs=\"\";", "Json {\"type\":\"launch\",\"args\":\"\"}",
                   "ShowWindow Restore", "Activate"}));

  f.platform.calls.clear();
  const char text[6] = {'a', 0, 0, 0, 'b', 0};  // stops at the first NUL
  OnActivate(f.host, f.platform, ActivationTag, text, 6);
  EXPECT_EQ(f.host.launchArgs, u"a");
  f.platform.calls.clear();
  OnActivate(f.host, f.platform, 0x1234, text, 6);
  OnActivate(f.host, f.platform, ActivationTag, nullptr, 6);
  OnActivate(f.host, f.platform, ActivationTag, text, 1);
  EXPECT_TRUE(f.platform.calls.empty());
  EXPECT_EQ(f.host.launchArgs, u"a");

  Fixture early;  // before the web view exists nothing is posted, and the flag stays clear
  early.platform.webView = false;
  DispatchPageMessage(early.host, early.platform, u"__firstFrame");
  EXPECT_FALSE(early.host.launchPosted);
}

TEST(HostMessages, ExactForms) {
  EXPECT_EQ(U8(RunResultMessage(u"h1", 0, u"ok\f\u4e2d")),
            "{\"type\":\"result\",\"id\":\"h1\",\"code\":0,\"out\":\"ok \u4e2d\"}");
  EXPECT_EQ(U8(RunResultMessage(u"h", -2, u"已取消")),
            "{\"type\":\"result\",\"id\":\"h\",\"code\":-2,\"out\":\"已取消\",\"canceled\":true}");
  EXPECT_EQ(U8(RunResultMessage(u"h", -3, u"")),
            "{\"type\":\"result\",\"id\":\"h\",\"code\":-3,\"out\":\"\",\"timeout\":true}");
  EXPECT_EQ(U8(FolderMappedMessage(u"m", u"x.localhost", u"https://x/")),
            "{\"type\":\"result\",\"id\":\"m\",\"ok\":true,\"host\":\"x.localhost\",\"baseUrl\":\"https://x/\"}");
  EXPECT_EQ(U8(FolderNotMappedMessage(u"m", u"no")),
            "{\"type\":\"result\",\"id\":\"m\",\"ok\":false,\"message\":\"no\"}");
  EXPECT_EQ(U8(PickMessage(u"p", false, {u"C:\\a", u"b"})),
            "{\"type\":\"pick\",\"id\":\"p\",\"cancel\":false,\"path\":\"C:\\\\a\",\"paths\":[\"C:\\\\a\",\"b\"]}");
  EXPECT_EQ(U8(PickMessage(u"p", true, {})),
            "{\"type\":\"pick\",\"id\":\"p\",\"cancel\":true,\"path\":\"\",\"paths\":[]}");
  EXPECT_EQ(U8(ClipboardMessage(u"c", true, u"t")),
            "{\"type\":\"clipboard\",\"id\":\"c\",\"ok\":true,\"text\":\"t\"}");
  EXPECT_EQ(U8(ActionMessage(u"a", false)), "{\"type\":\"action\",\"id\":\"a\",\"ok\":false}");
  EXPECT_EQ(U8(WinPrefMessage(u"w", true, false)),
            "{\"type\":\"action\",\"id\":\"w\",\"ok\":true,\"saveSize\":true,\"savePos\":false}");
  EXPECT_EQ(U8(DropMessage({u"/x"})), "{\"type\":\"drop\",\"paths\":[\"/x\"]}");
  EXPECT_EQ(U8(LaunchMessage(u"a\"b")), "{\"type\":\"launch\",\"args\":\"a\\\"b\"}");
}

}  // namespace
}  // namespace WebView2ToolHost
