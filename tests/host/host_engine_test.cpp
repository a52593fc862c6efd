// The host run over a recording platform: start-up order, bring-up failures, page-message
// policy, keys and zoom, the close on termination, and the page scheme's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "fake_platform.h"
#include "host/core/host_engine.h"
#include "host/core/host_messages.h"
#include "host/core/page_scheme.h"
#include "map_prefs.h"

namespace WebView2ToolHost {
namespace {

using Calls = std::vector<std::string>;

// One engine with its recording platform. The engine is declared last and so destroyed first,
// while the preferences and platform it was given still exist. A test that changes config after
// construction builds a new engine from it before calling Start.
struct HostRunner {
  HostConfig config;
  MapPrefs prefs;
  FakePlatform platform;
  std::unique_ptr<HostEngine> engine;
  explicit HostRunner(bool withPrefs = true) {
    config.pageResource = 100;
    config.commandLine = u"--gui";
    config.backgroundColor = 0x181514;
    // Without preferences the engine gets a null pointer and has to fall back on its defaults.
    engine = std::make_unique<HostEngine>(config, u"Quenlar", withPrefs ? &prefs : nullptr);
  }
  int Start() { return engine->Run(platform); }
};

// Every call's first word, in order: the shape of the sequence.
Calls Names(const Calls& calls) {
  Calls out;
  // A call logged without arguments has no blank; find then gives npos and substr keeps the whole
  // line.
  for (const auto& c : calls) out.push_back(c.substr(0, c.find(' ')));
  return out;
}

// Pins the order of platform calls in both start-up variants. The exact lists also prove that
// nothing extra is called, so a new logged call in the engine's start-up has to be added here.
TEST(HostRun, StartUpOrder) {
  HostRunner r;
  r.prefs.values["ZoomPermille"] = 1500;
  EXPECT_EQ(r.Start(), 0);
  EXPECT_EQ(Names(r.platform.calls),
            (Calls{"CreateMainWindow", "CreateSplash", "SetTimer", "WatchActivations",
                   "WatchTermination", "CreateWebView", "SetZoom", "DocumentScript",
                   "DocumentScript", "NavigateToString", "RunLoop", "ReleaseWebView"}));
  // The position centres the 880x660 window on the fake's full 1920x1080 rectangle: (1920-880)/2
  // is 520 and (1080-660)/2 is 210. Centring in the 1040-high rectangle would give 190. The title
  // T comes from the page's title element.
  EXPECT_EQ(r.platform.calls[0], "CreateMainWindow 520,210 880x660 T");
  EXPECT_EQ(r.platform.calls[2], "SetTimer 1 5000");
  // The stored 1500 permille becomes a factor of 1.5.
  EXPECT_EQ(r.platform.calls[6], "SetZoom 1.500");
  EXPECT_EQ(r.platform.calls[7],
            "DocumentScript window.__toolExeName=\"\";window.__toolLaunchArgs=\"--gui\";/*bridge*/");
  // The second script is compared by its first 40 characters, up to the opening of its inner
  // function, so its body can change without touching this test.
  EXPECT_EQ(r.platform.calls[8].substr(0, 40), "DocumentScript (function(){function p(){");
  EXPECT_TRUE(r.platform.calls[9].starts_with("NavigateToString toolhost://quenlar-app.localhost/ "));
  EXPECT_EQ(r.engine->PageOrigin(), u"toolhost://quenlar-app.localhost/");

  // A web view that can load without the window is made first: the page's processes come up
  // while the window is made. The rest keeps its order.
  HostRunner viewFirst;
  viewFirst.platform.viewNeedsWindow = false;
  EXPECT_EQ(viewFirst.Start(), 0);
  // No ZoomPermille is stored for this runner, which is why SetZoom is missing from the list.
  EXPECT_EQ(Names(viewFirst.platform.calls),
            (Calls{"CreateWebView", "DocumentScript", "DocumentScript", "NavigateToString",
                   "CreateMainWindow", "CreateSplash", "SetTimer", "WatchActivations",
                   "WatchTermination", "RunLoop", "ReleaseWebView"}));

  HostRunner noPage(false);  // no preferences store and no page: defaults and the missing-page text
  noPage.platform.page.clear();
  EXPECT_EQ(noPage.Start(), 0);
  EXPECT_EQ(noPage.platform.calls[0], "CreateMainWindow 520,210 880x660 Pelto");
  EXPECT_TRUE(noPage.platform.Matching("SetZoom").empty());
}

// A window that cannot be made ends the run with code 1 before any loop. A web view that cannot be
// made still lets the loop run and the exit code stay 0, with the failure reported through a
// posted message.
TEST(HostRun, BringUpFailures) {
  HostRunner noWindow;
  noWindow.platform.createWindowOk = false;
  EXPECT_EQ(noWindow.Start(), 1);
  EXPECT_EQ(Names(noWindow.platform.calls), (Calls{"CreateMainWindow"}));
  HostRunner noWindowAfterView;  // the view made first is released
  noWindowAfterView.platform.viewNeedsWindow = false;
  noWindowAfterView.platform.createWindowOk = false;
  EXPECT_EQ(noWindowAfterView.Start(), 1);
  EXPECT_EQ(Names(noWindowAfterView.platform.calls),
            (Calls{"CreateWebView", "DocumentScript", "DocumentScript", "NavigateToString",
                   "CreateMainWindow", "ReleaseWebView"}));

  HostRunner noWebView;
  noWebView.platform.createWebViewOk = false;
  noWebView.platform.loop = [&] {
    // A failed ASSERT leaves only this lambda; Start then carries on and the checks after it still
    // run.
    ASSERT_EQ(noWebView.platform.posted.size(), 1u);
    EXPECT_EQ(noWebView.platform.posted[0].first, kMsgRuntimeMissing);
    // The fake does not deliver posted messages, so the test hands this one over; that call shows
    // the error box and destroys the window.
    noWebView.engine->OnHostMessage(kMsgRuntimeMissing, nullptr);
  };
  EXPECT_EQ(noWebView.Start(), 0);
  EXPECT_TRUE(noWebView.platform.Matching("DocumentScript").empty());
  EXPECT_EQ(noWebView.platform.Matching("ShowError").size(), 1u);
  EXPECT_EQ(noWebView.platform.Matching("DestroyWindow").size(), 1u);

  // Made before the window, a failed web view is reported once the window is there to own the box.
  HostRunner noEarlyWebView;
  noEarlyWebView.platform.viewNeedsWindow = false;
  noEarlyWebView.platform.createWebViewOk = false;
  // The fake's window flag starts as true; cleared here, it turns true only when CreateMainWindow
  // succeeds, so HasWindow tells the engine the truth during the early web view attempt.
  noEarlyWebView.platform.window = false;  // until CreateMainWindow
  noEarlyWebView.platform.loop = [&] {
    ASSERT_EQ(noEarlyWebView.platform.posted.size(), 1u);
    EXPECT_EQ(noEarlyWebView.platform.posted[0].first, kMsgRuntimeMissing);
    noEarlyWebView.engine->OnHostMessage(kMsgRuntimeMissing, nullptr);
  };
  EXPECT_EQ(noEarlyWebView.Start(), 0);
  EXPECT_EQ(Names(noEarlyWebView.platform.calls).front(), "CreateWebView");
  EXPECT_TRUE(noEarlyWebView.platform.Matching("DocumentScript").empty());
  EXPECT_EQ(noEarlyWebView.platform.Matching("ShowError").size(), 1u);
  EXPECT_EQ(noEarlyWebView.platform.Matching("DestroyWindow").size(), 1u);
}

TEST(HostRun, APageProcessThatDiesUnderTheShownWindowIsReplaced) {
  // The page had drawn: it is loaded afresh. Dying again before drawing is a runtime that cannot
  // run: the error box, then the close. During the close nothing is loaded.
  HostRunner r;
  r.platform.loop = [&] {
    const std::u16string page = r.engine->PageOrigin() + u"index.html";
    // A first frame takes two steps: the page's message, then the host message that reveals the
    // window. The test delivers the second itself, since the fake only stores what is posted.
    r.engine->OnPageMessage(page, u"__firstFrame", false);
    r.engine->OnHostMessage(kMsgFirstFrame, nullptr);
    ASSERT_TRUE(r.engine->Host().revealed);
    // Messages from the start are dropped, so the check for an empty list below concerns only what
    // the failure posts.
    r.platform.posted.clear();
    r.engine->OnWebViewFailed();
    // The count includes the first load: two means one reload. The frame drawn after it permits
    // another reload, which makes three; the next failure comes without a frame and adds none.
    EXPECT_EQ(r.platform.Matching("NavigateToString").size(), 2u);
    EXPECT_TRUE(r.platform.posted.empty());
    r.engine->OnPageMessage(page, u"__firstFrame", false);
    r.engine->OnHostMessage(kMsgFirstFrame, nullptr);
    r.engine->OnWebViewFailed();
    EXPECT_EQ(r.platform.Matching("NavigateToString").size(), 3u);
    r.platform.posted.clear();
    r.engine->OnWebViewFailed();  // no frame since the last load
    EXPECT_EQ(r.platform.Matching("NavigateToString").size(), 3u);
    ASSERT_EQ(r.platform.posted.size(), 1u);
    EXPECT_EQ(r.platform.posted[0].first, kMsgRuntimeMissing);
    r.engine->OnHostMessage(kMsgRuntimeMissing, nullptr);
  };
  EXPECT_EQ(r.Start(), 0);
  EXPECT_EQ(r.platform.Matching("ShowError").size(), 1u);
  EXPECT_EQ(r.platform.Matching("DestroyWindow").size(), 1u);

  HostRunner closing;
  closing.platform.loop = [&] {
    const std::u16string page = closing.engine->PageOrigin() + u"index.html";
    closing.engine->OnPageMessage(page, u"__firstFrame", false);
    closing.engine->OnHostMessage(kMsgFirstFrame, nullptr);
    // The close has begun before the page process fails, so the count stays at the single load
    // from the start and no error box appears.
    closing.engine->OnTerminate();
    closing.engine->OnWebViewFailed();
  };
  EXPECT_EQ(closing.Start(), 0);
  EXPECT_EQ(closing.platform.Matching("NavigateToString").size(), 1u);
  EXPECT_TRUE(closing.platform.Matching("ShowError").empty());
}

// A second start's activation record: its arguments as UTF-16LE with the terminator.
std::string ActivationRecord(std::u16string_view args) {
  std::string bytes;
  // The low byte goes first, so "-" becomes 2D 00. The terminator adds two zero bytes, which makes
  // the record for "--" six bytes long.
  for (char16_t c : std::u16string(args) + u'\0') {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST(HostRun, AReloadedPageStartsWithTheLaunchesTheLostOneHad) {
  // After its process died, the page loaded afresh gets this start's own arguments and then the
  // latest second start's, after its first frame; a start during the reload waits for that
  // frame. Nothing reaches one document twice.
  HostRunner r;
  r.config.commandLine = u"--gui first";
  r.engine = std::make_unique<HostEngine>(r.config, u"Quenlar", &r.prefs);
  const auto activate = [&](std::u16string_view args) {
    std::string record = ActivationRecord(args);
    EXPECT_TRUE(r.engine->OnActivate(ActivationTag, record.data(), record.size()));
  };
  Calls documentScripts, lost, reloaded;
  r.platform.loop = [&] {
    // Copied now because the log is cleared before the reload, and the scripts are logged only
    // during start-up.
    documentScripts = r.platform.Matching("DocumentScript");
    const std::u16string page = r.engine->PageOrigin() + u"index.html";
    r.engine->OnPageMessage(page, u"__firstFrame", false);
    r.engine->OnHostMessage(kMsgFirstFrame, nullptr);
    // With the page already shown, each activation reaches it at once; together with this start's
    // own launch the lost document has seen three.
    activate(u"--gui second");
    activate(u"--gui third");
    lost = r.platform.Matching("Json");
    r.platform.calls.clear();
    r.engine->OnWebViewFailed();
    activate(u"--gui fourth");  // while the new document loads
    // Until the new document reports its first frame, neither a launch message nor a script may be
    // sent: the fourth start has to wait.
    EXPECT_TRUE(r.platform.Matching("Json").empty());
    EXPECT_TRUE(r.platform.Matching("Script").empty());
    r.engine->OnPageMessage(page, u"__firstFrame", false);
    // The repeated first-frame message must add nothing; a second delivery would lengthen the list
    // read next.
    r.engine->OnPageMessage(page, u"__firstFrame", false);
    reloaded = r.platform.Matching("Json");
    // Scripts are appended after all the Json lines, so the expected list fixes the order within
    // each kind but not between the two.
    for (const std::string& script : r.platform.Matching("Script")) reloaded.push_back(script);
  };
  EXPECT_EQ(r.Start(), 0);
  // The document script, which every load runs, holds this start's own arguments.
  ASSERT_FALSE(documentScripts.empty());
  EXPECT_NE(documentScripts[0].find("__toolLaunchArgs=\"--gui first\";"),
            std::string::npos);
  EXPECT_EQ(lost, (Calls{"Json {\"type\":\"launch\",\"args\":\"--gui first\"}",
                         "Json {\"type\":\"launch\",\"args\":\"--gui second\"}",
                         "Json {\"type\":\"launch\",\"args\":\"--gui third\"}"}));
  // The second start is gone because the third replaced it as the latest. The fourth came during
  // the reload and follows. The scripts set the arguments for the third and fourth only, as the
  // document script already holds those of the first.
  EXPECT_EQ(reloaded, (Calls{"Json {\"type\":\"launch\",\"args\":\"--gui first\"}",
                             "Json {\"type\":\"launch\",\"args\":\"--gui third\"}",
                             "Json {\"type\":\"launch\",\"args\":\"--gui fourth\"}",
                             "Script window.__toolLaunchArgs=\"--gui third\";",
                             "Script window.__toolLaunchArgs=\"--gui fourth\";"}));

  // Without a second start the new page gets this start's own launch, once.
  HostRunner alone;
  alone.platform.loop = [&] {
    const std::u16string page = alone.engine->PageOrigin() + u"index.html";
    alone.engine->OnPageMessage(page, u"__firstFrame", false);
    alone.engine->OnHostMessage(kMsgFirstFrame, nullptr);
    alone.engine->OnWebViewFailed();
    alone.engine->OnPageMessage(page, u"__firstFrame", false);
    alone.engine->OnPageMessage(page, u"__firstFrame", false);
  };
  EXPECT_EQ(alone.Start(), 0);
  // Two equal lines, one for each document: the lost page got the launch once and the reloaded
  // page once, in spite of its repeated first frame.
  EXPECT_EQ(alone.platform.Matching("Json"),
            (Calls{"Json {\"type\":\"launch\",\"args\":\"--gui\"}",
                   "Json {\"type\":\"launch\",\"args\":\"--gui\"}"}));
  EXPECT_TRUE(alone.platform.Matching("Script").empty());
}

TEST(HostRun, TerminationClosesThroughTheSequence) {
  HostRunner r;
  r.platform.loop = [&] {
    r.engine->OnTerminate();
    // The second call must find the close already begun; a repeated close would log DestroyWindow
    // twice.
    r.engine->OnTerminate();  // a second signal during the close
  };
  EXPECT_EQ(r.Start(), 0);
  EXPECT_EQ(r.platform.Matching("DestroyWindow").size(), 1u);
  // The values come from the fake: its placement runs from x 1 to 801, so the width is 800, and
  // its zoom of 1.25 is stored as 1250 permille.
  EXPECT_EQ(r.prefs.values["WinX"], 1u);
  EXPECT_EQ(r.prefs.values["WinW"], 800u);
  EXPECT_EQ(r.prefs.values["ZoomPermille"], 1250u);
  EXPECT_TRUE(r.engine->Host().closing.load());
}

// Stands in for the tool's handler. The capacity counts UTF-16 units with the terminator, so the
// text is cut to capacity - 1 units; the capacity must be at least 1. The return value 7 is
// expected back as the result's code.
int32_t EchoHandler(const char16_t* line, char16_t* out, int32_t capacity) {
  std::u16string text = u"echo:" + std::u16string(line);
  text.resize(std::min<size_t>(text.size(), static_cast<size_t>(capacity - 1)));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return 7;
}

TEST(HostRun, RunRequestsReachTheRunnerAndComeBack) {
  HostRunner r;
  r.config.handler = EchoHandler;
  // The engine made by the constructor was built without a handler, so it is replaced before the
  // start.
  r.engine = std::make_unique<HostEngine>(r.config, u"Quenlar", &r.prefs);
  r.platform.loop = [&] {
    std::u16string page = r.engine->PageOrigin() + u"index.html";
    r.engine->OnPageMessage(page, u"{\"type\":\"run\",\"id\":\"r1\",\"args\":\"--ui x\"}", false);
    // The handler's result is posted from another thread, so the loop polls for it, 400 times 5 ms
    // or about two seconds at most.
    for (int i = 0; i < 400 && r.platform.PostedCount() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(r.platform.PostedCount(), 1u);
    r.engine->OnHostMessage(r.platform.posted[0].first, r.platform.posted[0].second);
  };
  EXPECT_EQ(r.Start(), 0);
  // The reply goes beside the rest of the result, to be added as its last field.
  EXPECT_EQ(r.platform.Matching("Json"),
            (Calls{"JsonWithText {\"type\":\"result\",\"id\":\"r1\",\"code\":7} out=echo:--ui x"}));
}

// A handler that holds the run "--ui old" until released, and records what it ran.
std::mutex gRecordLock;
// Written by the handler under gRecordLock; the tests read it after Start has returned.
std::vector<std::u16string> gRan;
std::atomic<bool> gHeld{false}, gRelease{false};

// Records each line it is called with, then echoes it. Only the exact line "--ui old" waits, which
// keeps later requests queued until the test sets gRelease.
int32_t HoldingHandler(const char16_t* line, char16_t* out, int32_t capacity) {
  std::u16string args(line);
  {
    std::lock_guard<std::mutex> lock(gRecordLock);
    gRan.push_back(args);
  }
  if (args == u"--ui old") {
    // Set before the wait begins, so the test knows that this run is in progress and not merely
    // queued when it fails the page.
    gHeld = true;
    while (!gRelease) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return EchoHandler(line, out, capacity);
}

TEST(HostRun, RunsOfAnEarlierLoadNeverAnswerTheReloadedPage) {
  // The reloaded page numbers its requests from the start again. The runs its lost document
  // asked for still run to their end (a save goes through) but are answered to no one, and a
  // cancel from the new document reaches only its own run of that id.
  gRan.clear();
  gHeld = false;
  gRelease = false;
  HostRunner r;
  r.config.handler = HoldingHandler;
  r.engine = std::make_unique<HostEngine>(r.config, u"Quenlar", &r.prefs);
  const auto results = [&] { return r.platform.PostedPayloads(kMsgRunResult); };
  r.platform.loop = [&] {
    const std::u16string page = r.engine->PageOrigin() + u"index.html";
    const auto send = [&](const char16_t* message) {
      r.engine->OnPageMessage(page, message, false);
    };
    send(u"__firstFrame");
    r.engine->OnHostMessage(kMsgFirstFrame, nullptr);
    // The first run will be held in the handler and the second queued behind it, so the page fails
    // with one request running and one waiting.
    send(u"{\"type\":\"run\",\"id\":\"h1\",\"args\":\"--ui old\"}");
    send(u"{\"type\":\"run\",\"id\":\"h2\",\"args\":\"--ui old2\"}");
    for (int i = 0; i < 400 && !gHeld; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!gHeld) {
      // Released before giving up, so that a handler that starts late does not wait forever.
      gRelease = true;
      FAIL() << "the first run never started";
    }
    r.engine->OnWebViewFailed();
    send(u"__firstFrame");
    send(u"{\"type\":\"run\",\"id\":\"h1\",\"args\":\"--ui new\"}");
    // At this point two requests carry the id h1: the old one still held in the handler and the
    // new one queued. The cancel has to reach the new one alone.
    send(u"{\"type\":\"cancel\",\"id\":\"h1\"}");
    send(u"{\"type\":\"run\",\"id\":\"h2\",\"args\":\"--ui new2\"}");
    gRelease = true;
    // All four requests post a result, including the cancelled one and the two whose document is
    // gone. The engine drops the stale ones when the results are handed to it below.
    for (int i = 0; i < 400 && results().size() < 4; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(results().size(), 4u);
    for (void* result : results()) r.engine->OnHostMessage(kMsgRunResult, result);
  };
  EXPECT_EQ(r.Start(), 0);
  Calls answers;
  for (const std::string& json : r.platform.Matching("Json")) {
    if (json.find("\"type\":\"result\"") != std::string::npos) answers.push_back(json);
  }
  // Only the new document's requests are answered: h1 as cancelled with code -2, and h2 with its
  // own output and not that of the old h2.
  EXPECT_EQ(answers,
            (Calls{"Json {\"type\":\"result\",\"id\":\"h1\",\"code\":-2,\"out\":\"已取消\","
                   "\"canceled\":true}",
                   "JsonWithText {\"type\":\"result\",\"id\":\"h2\",\"code\":7} "
                   "out=echo:--ui new2"}));
  // Both old runs went through and in order, while "--ui new" is missing because it was cancelled
  // before the handler saw it.
  EXPECT_EQ(gRan, (std::vector<std::u16string>{u"--ui old", u"--ui old2", u"--ui new2"}));
}

// Sends the minimize command from different page addresses and looks for its effect on the window.
// The rows vary scheme and host; the one that merely continues the right host name shows that a
// match has to end at the host's boundary.
TEST(PagePolicy, MessagesOnlyFromThePageOrigin) {
  const struct {
    std::u16string_view uri;
    bool dispatched;
  } cases[] = {
      {u"toolhost://quenlar-app.localhost/index.html", true},
      {u"toolhost://quenlar-app.localhost/", true},
      {u"toolhost://quenlar-app.localhost.evil/index.html", false},
      {u"toolhost://other/index.html", false},
      {u"https://quenlar-app.localhost/index.html", false},
      {u"about:blank", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    HostRunner r;
    r.platform.loop = [&] {
      // Start-up calls are removed so that a logged minimize can only come from the message below.
      r.platform.calls.clear();
      r.engine->OnPageMessage(c.uri, u"min", false);
    };
    r.Start();
    EXPECT_EQ(r.platform.Matching("ShowWindow Minimize").size(), c.dispatched ? 1u : 0u)
        << U8(c.uri);
  }
}

// Pages under the origin are allowed at any depth, with query and fragment. Of the about:
// addresses only blank and srcdoc pass, and a host that just begins like the page's is refused.
TEST(PagePolicy, Navigation) {
  const struct {
    std::u16string_view uri;
    bool allowed;
  } cases[] = {
      {u"toolhost://quenlar-app.localhost/index.html", true},
      {u"toolhost://quenlar-app.localhost/sub/frame.html?x#y", true},
      {u"about:blank", true},
      {u"about:srcdoc", true},
      {u"about:config", false},
      {u"toolhost://quenlar-app.localhostx/", false},
      {u"https://example.com/", false},
      {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},
  };
  HostRunner r;
  r.platform.loop = [&] {
    for (const auto& c : cases) EXPECT_EQ(r.engine->AllowNavigation(c.uri), c.allowed) << U8(c.uri);
  };
  r.Start();
}

// Plus and minus move to the next step of a fixed ladder, not by a fixed amount: 1.234 goes up to
// 1.25 and 0.5 goes down to one third. At the ends, 5.0 and 0.25, the zoom stays but the key still
// counts as handled.
TEST(PagePolicy, KeysAndWheelZoomLikeTheWindowsWebView) {
  const struct {
    HostKey key;
    bool ctrl;
    double before;
    bool handled;
    double after;
  } cases[] = {
      {HostKey::F5, false, 1.0, true, 1.0},      {HostKey::F5, true, 1.0, true, 1.0},
      {HostKey::R, true, 1.0, true, 1.0},        {HostKey::R, false, 1.0, false, 1.0},
      {HostKey::Plus, true, 1.0, true, 1.1},     {HostKey::Plus, true, 1.234, true, 1.25},
      {HostKey::Plus, true, 5.0, true, 5.0},     {HostKey::Plus, false, 1.0, false, 1.0},
      {HostKey::Minus, true, 1.0, true, 0.9},    {HostKey::Minus, true, 0.5, true, 1.0 / 3},
      {HostKey::Minus, true, 0.25, true, 0.25},  {HostKey::Zero, true, 2.5, true, 1.0},
      {HostKey::Zero, false, 2.5, false, 2.5},   {HostKey::Other, true, 1.0, false, 1.0},
  };
  for (const auto& c : cases) {
    HostRunner r;
    r.platform.loop = [&] {
      // Set inside the loop, after start-up, so that nothing done while starting can replace the
      // row's initial zoom.
      r.platform.zoom = c.before;
      EXPECT_EQ(r.engine->OnAcceleratorKey(c.key, c.ctrl), c.handled);
      EXPECT_NEAR(r.platform.zoom, c.after, 1e-9);
    };
    r.Start();
    // HasFailure stays true for the rest of the test, so without the break every later row would
    // be reported as failed too.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "key " << static_cast<int>(c.key) << " ctrl " << c.ctrl << " from "
                    << c.before;
      break;
    }
  }

  HostRunner wheel;
  wheel.platform.loop = [&] {
    wheel.platform.zoom = 1.0;
    EXPECT_FALSE(wheel.engine->OnWheel(-1, false));  // plain scrolling stays with the page
    EXPECT_TRUE(wheel.engine->OnWheel(-1, true));    // away from the user: larger
    EXPECT_NEAR(wheel.platform.zoom, 1.1, 1e-9);
    // Three moves of 0.4 add up to 1.2, which crosses one whole notch at the third event. The zoom
    // therefore drops one step, from 1.1 to 1.0, although each event counts as handled.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(wheel.engine->OnWheel(0.4, true));  // a touchpad
    EXPECT_NEAR(wheel.platform.zoom, 1.0, 1e-9);  // one whole notch so far
    // The fake does not report zoom changes by itself, so the test does; the engine then stores
    // 1.0 as 1000 permille.
    wheel.engine->OnZoomChanged(wheel.platform.zoom);
  };
  wheel.Start();
  EXPECT_EQ(wheel.prefs.values["ZoomPermille"], 1000u);
}

// Builds a web folder with ordinary files and symbolic links, next to folders that must stay out
// of reach. The tree is made before each test and removed after it.
class PageScheme : public ::testing::Test {
 protected:
  std::filesystem::path root;
  void SetUp() override {
    // The object's address is part of the name, so fixtures alive at the same time in one process
    // get different folders.
    root = std::filesystem::temp_directory_path() /
           ("quenlar-scheme-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(root / "web/sub");
    std::filesystem::create_directories(root / "outside");
    std::filesystem::create_directories(root / "web-twin");
    for (const char* f : {"web/index.html", "web/app.css", "web/sub/a.js", "web/data.bin",
                          "outside/secret.txt", "web-twin/x.html"}) {
      std::ofstream(root / f) << f;
    }
    namespace fs = std::filesystem;
    fs::create_symlink(root / "outside/secret.txt", root / "web/leak.txt");
    // A relative target is resolved from the folder that holds the link, so this one leads from
    // web to its sibling outside.
    fs::create_symlink("../outside", root / "web/out");
    // The target's path begins with the same characters as the web folder's, so a check by plain
    // text prefix, without a separator after "web", would let it through.
    fs::create_symlink("../web-twin/x.html", root / "web/twin.html");
    fs::create_symlink("sub/a.js", root / "web/inner.js");
    fs::create_symlink("/nonexistent/quenlar", root / "web/dangling.html");
  }
  // Symbolic links are removed as links; their targets are not followed.
  void TearDown() override { std::filesystem::remove_all(root); }
};

// Each row asks for one path. Links are judged by where they lead, so one that stays inside is
// served and one that leaves is not. A path with ".." is refused even where it would end inside
// the folder, as "/sub/../index.html" does. Folders, hidden names and paths without a leading
// slash get 404 as well.
TEST_F(PageScheme, AnswersOnlyFilesInsideTheFolder) {
  const std::string web = (root / "web").string();
  const struct {
    const char* path;
    int status;
    const char* file;  // relative to the folder, with 200
    const char* type;
  } cases[] = {
      {"/", 200, "index.html", "text/html; charset=utf-8"},
      {"/index.html", 200, "index.html", "text/html; charset=utf-8"},
      {"/app.css", 200, "app.css", "text/css; charset=utf-8"},
      {"/sub/a.js", 200, "sub/a.js", "text/javascript; charset=utf-8"},
      {"/data.bin", 200, "data.bin", "application/octet-stream"},
      {"/inner.js", 200, "sub/a.js", "text/javascript; charset=utf-8"},  // a link that stays
      {"/leak.txt", 404, nullptr, nullptr},       // a link to a file outside
      {"/out/secret.txt", 404, nullptr, nullptr}, // through a linked folder outside
      {"/twin.html", 404, nullptr, nullptr},      // a sibling whose name starts alike
      {"/dangling.html", 404, nullptr, nullptr},
      {"/../outside/secret.txt", 404, nullptr, nullptr},
      {"/sub/../index.html", 404, nullptr, nullptr},
      {"/.hidden", 404, nullptr, nullptr},
      {"//index.html", 404, nullptr, nullptr},
      {"/sub", 404, nullptr, nullptr},
      {"/missing.html", 404, nullptr, nullptr},
      {"index.html", 404, nullptr, nullptr},
      {"", 404, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    PageAnswer answer = AnswerFolderRequest(web, c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    if (c.status == 200) {
      // The answer holds the resolved path, so /inner.js is reported as sub/a.js. The expected
      // side is made canonical too, because the temporary folder may itself be reached through a
      // link.
      EXPECT_EQ(answer.path, std::filesystem::canonical(root / "web" / c.file).string()) << c.path;
      EXPECT_EQ(answer.contentType, c.type) << c.path;
    }
  }
  // An empty or nonexistent folder serves nothing, even for a path that is otherwise valid.
  EXPECT_EQ(AnswerFolderRequest("", "/index.html").status, 404);
  EXPECT_EQ(AnswerFolderRequest((root / "nope").string(), "/index.html").status, 404);
  // Through the engine: only the page host, only with a web folder.
  HostRunner r;
  r.platform.loop = [&] {
    // The web folder is set on the running host, and clearing it again turns the same request from
    // 200 into 404.
    r.engine->Host().webFolder = web;
    EXPECT_EQ(r.engine->AnswerPageRequest(u"quenlar-app.localhost", u"/app.css").status, 200);
    EXPECT_EQ(r.engine->AnswerPageRequest(u"other.localhost", u"/app.css").status, 404);
    r.engine->Host().webFolder.clear();
    EXPECT_EQ(r.engine->AnswerPageRequest(u"quenlar-app.localhost", u"/app.css").status, 404);
  };
  r.Start();
}

}  // namespace
}  // namespace WebView2ToolHost
