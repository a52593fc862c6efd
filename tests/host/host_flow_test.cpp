// Reveal, close, posted messages, page message dispatch and activation, over a recording
// platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/posix/single_instance.h"
#include "fake_platform.h"
#include "map_prefs.h"

namespace WebView2ToolHost {
namespace {

// Drives the host's free functions directly and compares the exact list of platform calls they
// record, so both the set of calls and their order are under test. Each test builds its own
// fixture, feeds page messages, timers or posted messages into the host, and reads back
// platform.calls, platform.posted, prefs and the host's flags. A posted message only lands in the
// recording, so a test that wants its effect passes it to OnHostMessage itself. Calls pile up
// until cleared, which is why most steps clear the list before the action they check. The host
// holds a pointer to the fixture's own prefs, so it must not outlive the fixture.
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
    // Shows up again as the "Title" in the ShowError text of the missing-runtime test.
    host.windowTitle = u"Title";
  }
};

using Calls = std::vector<std::string>;

// The order matters to what the user sees: the border colour is set before the window is
// uncloaked, and the page is told __hostShown only after the window is shown, maximized and
// activated.
TEST(RevealWindow, OnceInOrder) {
  Fixture f;
  f.host.restoreMaximized = true;
  RevealWindow(f.host, f.platform);
  // Border 181514 is the fixture's backgroundColor, as no theme or border message has changed it
  // yet.
  EXPECT_EQ(f.platform.calls,
            (Calls{"KillTimer 1", "DestroySplash", "Border 181514", "Uncloak", "ShowWindow Show",
                   "ShowWindow Maximize", "Activate", "String __hostShown"}));
  EXPECT_TRUE(f.host.revealed);
  // The maximize request is used up by the reveal.
  EXPECT_FALSE(f.host.restoreMaximized);
  f.platform.calls.clear();
  // The first frame and the reveal timer both lead to a reveal, and either may come second.
  // Together they leave one KillTimer here and no second show, activation or __hostShown.
  OnHostMessage(f.host, f.platform, kMsgFirstFrame, nullptr);  // a second first frame
  OnTimer(f.host, f.platform, kRevealTimer);
  EXPECT_EQ(f.platform.calls, (Calls{"KillTimer 1"}));

  // Without a window the reveal does nothing and leaves revealed false, so the flag never claims a
  // reveal that did not happen.
  Fixture noWindow;
  noWindow.platform.window = false;
  RevealWindow(noWindow.host, noWindow.platform);
  EXPECT_FALSE(noWindow.host.revealed);
  EXPECT_TRUE(noWindow.platform.calls.empty());
}

TEST(RevealWindow, NavigationReArmsOnlyBeforeTheReveal) {
  Fixture f;
  // A completed navigation starts timer 1, the reveal timer, with the default delay of 1500 ms.
  // Once the window is revealed the same event must not start it again.
  OnNavigationCompleted(f.host, f.platform);
  EXPECT_EQ(f.platform.calls, (Calls{"SetTimer 1 1500"}));
  RevealWindow(f.host, f.platform);
  f.platform.calls.clear();
  OnNavigationCompleted(f.host, f.platform);
  EXPECT_TRUE(f.platform.calls.empty());
  HostConfig c;
  // A set value is used as it is, while zero selects the built-in default: 700 stays 700, but a
  // zero timeout becomes 5000 and a zero grace becomes 1500.
  c.revealDelayMs = 700;
  c.revealTimeoutMs = 0;
  c.closeGraceMs = 0;
  EXPECT_EQ(RevealDelayMs(c), 700);
  EXPECT_EQ(RevealTimeoutMs(c), 5000);
  EXPECT_EQ(CloseGraceMs(c), 1500);
}

// Checks the whole teardown from the page's "close" to DestroyWindow, and that entering it again
// has no effect.
TEST(CloseSequence, OrderAndOnce) {
  Fixture f;
  int shutdowns = 0;
  // The runner learns of the close before anything else, so no queued task starts meanwhile.
  f.host.runner.closing = [&] { f.platform.calls.push_back("RunnerClosing"); };
  f.host.runner.shutdown = [&] {
    ++shutdowns;
    f.platform.calls.push_back("RunnerShutdown");
  };
  // The page's "close" only posts kMsgClose. Nothing is torn down inside the dispatch, so the test
  // delivers the posted message by hand below.
  DispatchPageMessage(f.host, f.platform, u"close");
  ASSERT_EQ(f.platform.posted.size(), 1u);
  EXPECT_EQ(f.platform.posted[0].first, kMsgClose);
  f.platform.calls.clear();
  OnHostMessage(f.host, f.platform, kMsgClose, nullptr);
  // Placement and zoom are read while the window still exists, and the runner is shut down before
  // DestroyWindow. Both timers are stopped early so that neither can fire into a close already
  // under way.
  EXPECT_EQ(f.platform.calls,
            (Calls{"RunnerClosing", "KillTimer 1", "KillTimer 2", "DestroySplash", "GetPlacement",
                   "GetZoom", "RunnerShutdown", "DestroyWindow"}));
  EXPECT_TRUE(f.host.closing.load());
  EXPECT_EQ(shutdowns, 1);
  // These values come from the GetPlacement and GetZoom calls above, which shows that the sequence
  // stores what it reads.
  EXPECT_EQ(f.prefs.values["WinX"], 1u);
  EXPECT_EQ(f.prefs.values["WinH"], 600u);
  EXPECT_EQ(f.prefs.values["ZoomPermille"], 1250u);
  f.platform.calls.clear();
  // Both ways in are tried, the request and the sequence itself. Neither may touch the platform or
  // shut the runner down a second time.
  OnCloseRequest(f.host, f.platform);  // a second close during the sequence
  RunCloseSequence(f.host, f.platform);
  EXPECT_TRUE(f.platform.calls.empty());
  EXPECT_EQ(shutdowns, 1);
}

// With prepareClose on, a close request becomes a question to the page, which ends in one of four
// ways: a cancel, a ready answer, a second request or the timer.
TEST(CloseSequence, PrepareCloseAsksThePageFirst) {
  Fixture f(true);
  OnCloseRequest(f.host, f.platform);
  // The && in the script makes it harmless on a page that does not define __toolPrepareClose.
  // Timer 2 limits the wait for an answer to the default grace of 1500 ms.
  EXPECT_EQ(f.platform.calls,
            (Calls{"GetPlacement",
                   "Script window.__toolPrepareClose&&window.__toolPrepareClose()",
                   "SetTimer 2 1500"}));
  EXPECT_FALSE(f.host.closeStarted);
  // A cancel clears preparingClose, so the next request asks the page again instead of closing.
  // Only the request after that, with the question still open, closes at once.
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
  // The answer is posted like "close" rather than acted on in the dispatch. It is posted here even
  // though no close request came first.
  DispatchPageMessage(ready.host, ready.platform, u"close-ready");
  ASSERT_EQ(ready.platform.posted.size(), 1u);
  EXPECT_EQ(ready.platform.posted[0].first, kMsgCloseReady);

  Fixture off;  // prepareClose off: the two answers do nothing
  DispatchPageMessage(off.host, off.platform, u"close-ready");
  DispatchPageMessage(off.host, off.platform, u"close-cancel");
  EXPECT_TRUE(off.platform.calls.empty());
}

// A missing runtime must not leave a hidden window behind: the host reveals it, shows the error
// and then takes the normal close path, so the runner is still shut down exactly once.
TEST(RuntimeMissing, RevealsShowsTheErrorAndClosesThroughTheSequence) {
  for (WebRuntime runtime : {WebRuntime::WebView2, WebRuntime::WebKitGtk}) {
    Fixture f;
    f.platform.runtime = runtime;
    int shutdowns = 0;
    f.host.runner.shutdown = [&] { ++shutdowns; };
    // Reporting twice posts a single message, so the user gets one error and not two.
    ReportRuntimeMissing(f.host, f.platform);
    ReportRuntimeMissing(f.host, f.platform);
    ASSERT_EQ(f.platform.posted.size(), 1u);
    f.platform.calls.clear();
    OnHostMessage(f.host, f.platform, kMsgRuntimeMissing, nullptr);
    std::string text = runtime == WebRuntime::WebKitGtk
                           ? "ShowError Title: 未检测到 WebKitGTK 4.1 运行时。\n请安装 WebKitGTK 4.1（libwebkit2gtk-4.1）后重试。"
                           : "ShowError Title: 未检测到 WebView2 运行时。\n请安装 Microsoft Edge WebView2 Runtime 后重试。";
    // Gives the position of a call, or the length of the list when the call is absent. A missing
    // Uncloak or a missing error text therefore fails one of the two comparisons below.
    auto at = [&](const std::string& call) {
      return std::find(f.platform.calls.begin(), f.platform.calls.end(), call) -
             f.platform.calls.begin();
    };
    // Has to stop the test when the list is empty, because front() and back() on an empty vector
    // are undefined.
    ASSERT_FALSE(f.platform.calls.empty());
    EXPECT_EQ(f.platform.calls.front(), "KillTimer 1");
    // The window is visible before the error appears.
    EXPECT_LT(at("Uncloak"), at(text));
    // Queued runs are answered by the shutdown, after the message and before the window goes.
    EXPECT_LT(at(text), at("GetPlacement"));
    EXPECT_EQ(f.platform.calls.back(), "DestroyWindow");
    EXPECT_EQ(shutdowns, 1);
    EXPECT_TRUE(f.host.closing.load());
    EXPECT_TRUE(f.host.revealed);
  }
}

TEST(Dispatch, ThemeAndBorder) {
  Fixture f;
  DispatchPageMessage(f.host, f.platform, u"__theme:light");
  // A theme change reaches three places: the native theme, the window border and the background
  // behind the page.
  EXPECT_EQ(f.platform.calls,
            (Calls{"NativeTheme light", "Border f9f5f3", "WebViewBackground f9f5f3"}));
  f.platform.calls.clear();
  DispatchPageMessage(f.host, f.platform, u"__theme:light");  // unchanged: nothing
  EXPECT_TRUE(f.platform.calls.empty());
  // Only the exact text "light" selects the light theme. An empty name or a different case falls
  // to dark. Each round goes back to light first, so that dark is a real change every time.
  for (const char16_t* dark : {u"__theme:", u"__theme:Light"}) {
    DispatchPageMessage(f.host, f.platform, u"__theme:light");
    DispatchPageMessage(f.host, f.platform, dark);
    EXPECT_EQ(f.host.backgroundColor, kDarkThemeColor);
  }
  f.platform.calls.clear();
  // The page writes red, green, blue and the host stores the bytes the other way round: 2a, 2d, 33
  // becomes 0x332d2a.
  DispatchPageMessage(f.host, f.platform, u"__border:2a2d33");
  EXPECT_EQ(f.host.borderColor, 0x332d2au);
  // A border set by the page outlasts a theme change, while the background still follows the
  // theme.
  DispatchPageMessage(f.host, f.platform, u"__theme:light");
  EXPECT_EQ(f.host.borderColor, 0x332d2au);
  EXPECT_EQ(f.host.backgroundColor, kLightThemeColor);
  // Too short, a non-hex digit, a leading #, empty, and "reset" in the wrong case: each is ignored
  // and the earlier colour stays.
  for (const char16_t* bad : {u"__border:12345", u"__border:12345g", u"__border:#123456",
                              u"__border:", u"__border:RESET"}) {
    DispatchPageMessage(f.host, f.platform, bad);
    EXPECT_EQ(f.host.borderColor, 0x332d2au);
  }
  // Hex digits are accepted in either case, so AbCdEf is stored as 0xefcdab.
  DispatchPageMessage(f.host, f.platform, u"__border:AbCdEf");
  EXPECT_EQ(f.host.borderColor, 0xefcdabu);
  // Reset drops the override and takes the colour of the theme now in force, which is light at
  // this point, and applies it to the window at once.
  DispatchPageMessage(f.host, f.platform, u"__border:reset");
  EXPECT_EQ(f.host.borderColor, kLightThemeColor);
  EXPECT_FALSE(f.host.borderOverridden);
  EXPECT_EQ(f.platform.calls.back(), "Border f9f5f3");
}

// Native popups follow the page's theme even when the window's colour already matches it.
TEST(Dispatch, NativePopupsFollowThePageTheme) {
  Fixture f;
  // With both colours already dark, the native theme is the only thing left to update, so a check
  // on colour alone would miss it.
  f.host.backgroundColor = f.host.borderColor = kDarkThemeColor;
  DispatchPageMessage(f.host, f.platform, u"__theme:dark");
  EXPECT_EQ(f.platform.calls, (Calls{"NativeTheme dark"}));
  DispatchPageMessage(f.host, f.platform, u"__theme:dark");
  EXPECT_EQ(f.platform.calls.size(), 1u);
  DispatchPageMessage(f.host, f.platform, u"__theme:light");
  // An unknown name counts as dark. The list is not cleared in this test, so the expectation below
  // covers all the messages since the start.
  DispatchPageMessage(f.host, f.platform, u"__theme:x");
  EXPECT_EQ(f.platform.calls, (Calls{"NativeTheme dark", "NativeTheme light", "Border f9f5f3",
                                     "WebViewBackground f9f5f3", "NativeTheme dark",
                                     "Border 181514", "WebViewBackground 181514"}));
}

// Known commands are handled by the host and never reach the hook. Whatever the host does not
// recognise goes to the hook unchanged and causes no platform call.
TEST(Dispatch, WindowCommandsAndUnknownMessages) {
  Fixture f;
  std::vector<std::u16string> hooked;
  // The lambda captures nothing; the vector arrives through the context pointer set below. Each
  // message is copied into a string of its own, so the list does not depend on the pointer staying
  // valid.
  f.host.config.messageHook = [](void* ctx, const char16_t* m) {
    static_cast<std::vector<std::u16string>*>(ctx)->push_back(m);
  };
  f.host.config.messageHookContext = &hooked;
  DispatchPageMessage(f.host, f.platform, u"drag");
  DispatchPageMessage(f.host, f.platform, u"min");
  DispatchPageMessage(f.host, f.platform, u"max");
  // "max" is a toggle: it maximizes a normal window and restores a maximized one.
  f.platform.maximized = true;
  DispatchPageMessage(f.host, f.platform, u"max");
  EXPECT_EQ(f.platform.calls, (Calls{"BeginMove", "ShowWindow Minimize", "ShowWindow Maximize",
                                     "ShowWindow Restore"}));
  f.platform.calls.clear();
  // Matching is exact. A capital letter, a trailing space or a space before the colon is enough to
  // make a message unknown, and so are an unlisted type and the empty text.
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
  // The requests sent before this point were not kept for later, so exactly one run is expected
  // below.
  f.host.runner.run = [&](const RunRequest& r) { runs.push_back(r); };
  f.host.runner.cancel = [&](const std::u16string& id) { cancels.push_back(id); };
  DispatchPageMessage(f.host, f.platform,
                      u"{\"type\":\"run\",\"id\":\"h1\",\"args\":\"a \\\"b\\\" \\\\u263a\","
                      u"\"lane\":\"control\",\"timeoutMs\":1500}");
  // The extra policy field does not stop the cancel, and only the id is passed on. The next
  // request has an empty id and never reaches the runner.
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

// Separates two events: the page's first frame, which sends this start's own launch a single time,
// and activations from later starts, each of which sends its own.
TEST(Launch, FirstFrameOnceAndEveryActivation) {
  Fixture f;
  f.host.launchArgs = f.host.ownLaunchArgs = u"";
  DispatchPageMessage(f.host, f.platform, u"__firstFrame");
  DispatchPageMessage(f.host, f.platform, u"__firstFrame");
  // Each first frame is posted on to the host, but only the first one is followed by a launch
  // message.
  EXPECT_EQ(f.platform.calls, (Calls{"Post 0x8003", "Json {\"type\":\"launch\",\"args\":\"\"}",
                                     "Post 0x8003"}));
  f.platform.calls.clear();
  std::string record = EncodeActivation(ActivationTag, u"--gui \"a\tb\"\u4e2d");
  // The first 8 bytes of the record are its header. OnActivate takes the payload after them and
  // gets the tag as a separate argument.
  OnActivate(f.host, f.platform, ActivationTag, record.data() + 8, record.size() - 8);
  EXPECT_EQ(f.host.launchArgs, u"--gui \"a\tb\"\u4e2d");
  EXPECT_EQ(f.platform.calls,
            (Calls{"Script window.__toolLaunchArgs=\"--gui \\\"a\\u0009b\\\"\\u4e2d\";",
                   "Json {\"type\":\"launch\",\"args\":\"--gui \\\"a\\tb\\\"\u4e2d\"}",
                   "ShowWindow Show", "Activate"}));

  f.platform.calls.clear();
  // A minimized window is restored, where the previous activation used a plain show.
  f.platform.minimized = true;
  const char empty[2] = {0, 0};  // an empty command line still travels as its terminator
  OnActivate(f.host, f.platform, ActivationTag, empty, 2);
  EXPECT_EQ(f.platform.calls,
            (Calls{"Script window.__toolLaunchArgs=\"\";", "Json {\"type\":\"launch\",\"args\":\"\"}",
                   "ShowWindow Restore", "Activate"}));

  f.platform.calls.clear();
  // Read as little-endian UTF-16 units this is a, NUL, b, so the arguments end after the a.
  const char text[6] = {'a', 0, 0, 0, 'b', 0};  // stops at the first NUL
  OnActivate(f.host, f.platform, ActivationTag, text, 6);
  EXPECT_EQ(f.host.launchArgs, u"a");
  f.platform.calls.clear();
  // A wrong tag, null data, and a size of 1, which is less than one UTF-16 unit, are all turned
  // away before anything changes. The earlier arguments stay and the window is not brought
  // forward.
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

TEST(Launch, StartsDuringLoadingWaitForTheFirstFrame) {
  // Second starts while the page still loads: nothing reaches a document that may not exist
  // yet; with the first frame come this start's own launch and then each forwarded one.
  Fixture f;
  std::string second = EncodeActivation(ActivationTag, u"--gui two");
  std::string third = EncodeActivation(ActivationTag, u"--gui three");
  // Both arrive before any first frame, so they are held back in order. Only launchArgs moves at
  // once, and it holds the latest start.
  OnActivate(f.host, f.platform, ActivationTag, second.data() + 8, second.size() - 8);
  OnActivate(f.host, f.platform, ActivationTag, third.data() + 8, third.size() - 8);
  EXPECT_TRUE(f.platform.Matching("Json").empty());
  EXPECT_TRUE(f.platform.Matching("Script").empty());
  EXPECT_EQ(f.host.launchArgs, u"--gui three");
  f.platform.calls.clear();
  DispatchPageMessage(f.host, f.platform, u"__firstFrame");
  DispatchPageMessage(f.host, f.platform, u"__firstFrame");
  // This start's own launch still says --gui although launchArgs already reads --gui three, so its
  // arguments have to be kept apart. The held starts follow in order of arrival, each as a script
  // and a message, and the second first frame finds none left to send.
  EXPECT_EQ(f.platform.calls,
            (Calls{"Post 0x8003", "Json {\"type\":\"launch\",\"args\":\"--gui\"}",
                   "Script window.__toolLaunchArgs=\"--gui two\";",
                   "Json {\"type\":\"launch\",\"args\":\"--gui two\"}",
                   "Script window.__toolLaunchArgs=\"--gui three\";",
                   "Json {\"type\":\"launch\",\"args\":\"--gui three\"}", "Post 0x8003"}));
  EXPECT_EQ(f.host.launchArgs, u"--gui three");

  // A page that never reports a first frame gets them at the reveal, and later starts at once.
  Fixture noFrame;
  OnActivate(noFrame.host, noFrame.platform, ActivationTag, second.data() + 8, second.size() - 8);
  noFrame.platform.calls.clear();
  // The reveal timer stands in for the first frame that never came, and releases the launch and
  // the held start in the same order.
  OnTimer(noFrame.host, noFrame.platform, kRevealTimer);
  EXPECT_EQ(noFrame.platform.Matching("Json"),
            (Calls{"Json {\"type\":\"launch\",\"args\":\"--gui\"}",
                   "Json {\"type\":\"launch\",\"args\":\"--gui two\"}"}));
  noFrame.platform.calls.clear();
  // Once the held starts are out, a new one is sent directly, and the earlier ones are not
  // repeated.
  OnActivate(noFrame.host, noFrame.platform, ActivationTag, third.data() + 8, third.size() - 8);
  EXPECT_EQ(noFrame.platform.Matching("Json"),
            (Calls{"Json {\"type\":\"launch\",\"args\":\"--gui three\"}"}));
}

// The button may already be up by the time the page's "drag" is handled. In that case no move may
// begin.
TEST(Dispatch, DragMovesOnlyWhileTheButtonIsDown) {
  for (bool down : {true, false}) {
    Fixture f;
    f.platform.buttonDown = down;
    DispatchPageMessage(f.host, f.platform, u"drag");
    EXPECT_EQ(f.platform.Matching("BeginMove").size(), down ? 1u : 0u) << "button down " << down;
  }
}

TEST(PlacementTimer, SavesAfterMovesOnceRevealed) {
  Fixture f;
  OnWindowMoved(f.host, f.platform);  // before the reveal: the start-up placement itself
  EXPECT_TRUE(f.platform.calls.empty());
  RevealWindow(f.host, f.platform);
  f.platform.calls.clear();
  OnWindowMoved(f.host, f.platform);
  // A move only starts timer 4 with 400 ms. Nothing is written until it fires.
  EXPECT_EQ(f.platform.calls, (Calls{"SetTimer 4 400"}));
  OnTimer(f.host, f.platform, kPlacementSaveTimer);
  EXPECT_EQ(f.prefs.values["WinW"], 800u);
}

// Pins the replies character by character, field order included, because the page reads exactly
// this text.
TEST(HostMessages, ExactForms) {
  // Code 0 carries no flag. The form feed in the output becomes a space.
  EXPECT_EQ(U8(RunResultMessage(u"h1", 0, u"ok\f\u4e2d")),
            "{\"type\":\"result\",\"id\":\"h1\",\"code\":0,\"out\":\"ok \u4e2d\"}");
  // Code -2 adds canceled and -3 adds timeout, both placed after the output.
  EXPECT_EQ(U8(RunResultMessage(u"h", -2, u"已取消")),
            "{\"type\":\"result\",\"id\":\"h\",\"code\":-2,\"out\":\"已取消\",\"canceled\":true}");
  EXPECT_EQ(U8(RunResultMessage(u"h", -3, u"")),
            "{\"type\":\"result\",\"id\":\"h\",\"code\":-3,\"out\":\"\",\"timeout\":true}");
  // A result's head with its reply added last is the whole result, for every code whose flags
  // do not follow the reply.
  for (int32_t code : {0, 1, -1, 7}) {
    // The outputs cover empty text, every short escape, a control character and a surrogate pair.
    // The \x01 needs no split literal here, because g is not a hex digit.
    for (std::u16string_view out : {u"", u"a\tb\nc\rd\"e\\f\x01g", u"\u4e2d\U0001F600"}) {
      // The quote in the id checks that the head escapes it just as the full result does.
      EXPECT_EQ(JsonWithText(RunResultHead(u"q\"1", code), u"out", out), RunResultMessage(u"q\"1", code, out));
    }
  }
  // A mapped folder answers with host and baseUrl; a failed one answers with ok false and a
  // message in their place.
  EXPECT_EQ(U8(FolderMappedMessage(u"m", u"x.localhost", u"https://x/")),
            "{\"type\":\"result\",\"id\":\"m\",\"ok\":true,\"host\":\"x.localhost\",\"baseUrl\":\"https://x/\"}");
  EXPECT_EQ(U8(FolderNotMappedMessage(u"m", u"no")),
            "{\"type\":\"result\",\"id\":\"m\",\"ok\":false,\"message\":\"no\"}");
  // path repeats the first entry of paths. With nothing picked, as in the next case, path is an
  // empty string and paths an empty array, so both fields are present either way.
  EXPECT_EQ(U8(PickMessage(u"p", false, {u"C:\\a", u"b"})),
            "{\"type\":\"pick\",\"id\":\"p\",\"cancel\":false,\"path\":\"C:\\\\a\",\"paths\":[\"C:\\\\a\",\"b\"]}");
  EXPECT_EQ(U8(PickMessage(u"p", true, {})),
            "{\"type\":\"pick\",\"id\":\"p\",\"cancel\":true,\"path\":\"\",\"paths\":[]}");
  EXPECT_EQ(U8(ClipboardMessage(u"c", true, u"t")),
            "{\"type\":\"clipboard\",\"id\":\"c\",\"ok\":true,\"text\":\"t\"}");
  EXPECT_EQ(U8(ActionMessage(u"a", false)), "{\"type\":\"action\",\"id\":\"a\",\"ok\":false}");
  // Uses the same type as a plain action reply and adds the two settings after ok.
  EXPECT_EQ(U8(WinPrefMessage(u"w", true, false)),
            "{\"type\":\"action\",\"id\":\"w\",\"ok\":true,\"saveSize\":true,\"savePos\":false}");
  EXPECT_EQ(U8(DropMessage({u"/x"})), "{\"type\":\"drop\",\"paths\":[\"/x\"]}");
  // Every character of a dropped path arrives, control characters as escapes.
  EXPECT_EQ(U8(DropMessage({u"/a\x01" u"b\x1f", u"/t\tn\n\"q\"\\"})),
            R"({"type":"drop","paths":["/a\u0001b\u001f","/t\u0009n\u000a\"q\"\\"]})");
  EXPECT_EQ(U8(LaunchMessage(u"a\"b")), "{\"type\":\"launch\",\"args\":\"a\\\"b\"}");
}

}  // namespace
}  // namespace WebView2ToolHost
