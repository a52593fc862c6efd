/*
 * Turns posted messages, timer ticks, page texts and second starts into platform calls, with the
 * flags in ToolHost deciding what may still happen. Page texts enter at DispatchPageMessage, which
 * posts reveal and close requests so that they come back through OnHostMessage. The reveal and the
 * close sequence each run once, guarded by revealed and closeStarted. Launch arguments wait in
 * heldActivations until pageReady is set, then DeliverLaunches sends them.
 */
#include "host/core/host_flow.h"

#include "host/core/host_messages.h"
#include "host/core/json_fields.h"
#include "host/core/requests.h"
#include "host/core/shell_requests.h"
#include "text/ascii.h"

namespace WebView2ToolHost {

std::u16string_view RuntimeMissingText(WebRuntime runtime) {
  return runtime == WebRuntime::WebKitGtk ? kRuntimeMissingTextWebKitGtk : kRuntimeMissingText;
}
const char16_t kPrepareCloseScript[] = u"window.__toolPrepareClose&&window.__toolPrepareClose()";

void SaveWindowPlacement(ToolHost& host, HostPlatform& platform) {
  // Nothing is read or written unless at least one of size and position is to be kept. A failed
  // GetPlacement also returns before the save, so the stored placement stays as it was.
  if (!host.prefs || !platform.HasWindow() || (!host.saveSize && !host.savePos)) return;
  WindowPlacement placement;
  if (!platform.GetPlacement(placement)) return;
  SaveWindowPlacement(*host.prefs, WindowPrefs{host.saveSize, host.savePos}, placement);
}

void SaveZoomFactor(ToolHost& host, double factor) {
  if (host.prefs) SaveZoom(*host.prefs, factor);
}

// Reached from the first frame, from the reveal timer and from the runtime-missing path. The flag
// is set before any platform call, so whichever comes first does the work and the rest return.
void RevealWindow(ToolHost& host, HostPlatform& platform) {
  if (host.revealed || !platform.HasWindow()) return;
  host.revealed = true;
  platform.KillTimer(kRevealTimer);
  platform.DestroySplash();
  // Colour the border and uncloak before showing, so the window already has its final look when it
  // appears.
  platform.SetBorderColor(host.borderColor);
  platform.Uncloak();
  platform.ShowWindow(ShowCommand::Show);
  // Used up by the first reveal, so the saved maximized state is applied only once.
  if (host.restoreMaximized) {
    host.restoreMaximized = false;
    platform.ShowWindow(ShowCommand::Maximize);
  }
  platform.Activate();
  if (platform.HasWebView()) platform.PostPageString(u"__hostShown");
  // A page that never reports its first frame still gets the starts that came meanwhile.
  if (!host.pageReady && !host.heldActivations.empty()) {
    // From here OnActivate sends later starts straight to the page instead of holding them.
    host.pageReady = true;
    DeliverLaunches(host, platform);
  }
}

void RunCloseSequence(ToolHost& host, HostPlatform& platform) {
  // The page's "close-ready" and the answer timer can both lead here; only the first gets through.
  if (host.closeStarted) return;
  host.closeStarted = true;
  host.closing.store(true);
  // At once, not at the shutdown below: a control task taken off the queue while geometry is
  // saved must answer "closing" instead of running.
  if (host.runner.closing) host.runner.closing();
  if (platform.HasWindow()) {
    platform.KillTimer(kRevealTimer);
    platform.KillTimer(kCloseAnswerTimer);
  }
  platform.DestroySplash();
  // Placement and zoom are read here because both need the window and web view that DestroyWindow
  // takes away at the end.
  SaveWindowPlacement(host, platform);
  double zoom;
  if (platform.HasWebView() && platform.GetZoom(zoom)) SaveZoomFactor(host, zoom);
  if (host.runner.shutdown) host.runner.shutdown();
  // A chooser's modal loop runs below this call when the close came from inside it: it must end
  // too, or the loop it runs would outlive the window.
  if (host.services) host.services->Closing();
  if (platform.HasWindow()) platform.DestroyWindow();
}

// With prepareClose, the first request only asks the page and starts a grace period. The page then
// answers "close-ready" or "close-cancel", and without an answer the timer closes the window. A
// second request during that wait finds preparingClose set and closes without asking again.
void OnCloseRequest(ToolHost& host, HostPlatform& platform) {
  if (host.closeStarted) return;
  if (host.config.prepareClose && platform.HasWebView() && !host.preparingClose) {
    host.preparingClose = true;
    SaveWindowPlacement(host, platform);
    platform.ExecuteScript(kPrepareCloseScript);
    platform.SetTimer(kCloseAnswerTimer, CloseGraceMs(host.config));
    return;
  }
  RunCloseSequence(host, platform);
}

// Each branch kills its timer before acting, so one SetTimer leads to one action even where the
// platform's timers repeat.
void OnTimer(ToolHost& host, HostPlatform& platform, int id) {
  if (id == kRevealTimer) {
    platform.KillTimer(kRevealTimer);
    RevealWindow(host, platform);
  } else if (id == kCloseAnswerTimer) {
    platform.KillTimer(kCloseAnswerTimer);
    RunCloseSequence(host, platform);
  } else if (id == kPlacementSaveTimer) {
    platform.KillTimer(kPlacementSaveTimer);
    SaveWindowPlacement(host, platform);
  }
}

void OnHostMessage(ToolHost& host, HostPlatform& platform, uint32_t message, void* payload) {
  switch (message) {
    case kMsgClose:
      OnCloseRequest(host, platform);
      break;
    case kMsgRunResult:
      // The payload is handed on even when the web view is gone; the second argument tells the
      // runner whether a page can still receive the result.
      if (host.runner.deliver) host.runner.deliver(payload, platform.HasWebView());
      break;
    case kMsgFirstFrame:
      RevealWindow(host, platform);
      break;
    case kMsgCloseReady:
      RunCloseSequence(host, platform);
      break;
    case kMsgRuntimeMissing:
      platform.KillTimer(kRevealTimer);
      // Removes the splash and shows the window first, because ShowError blocks until the user
      // dismisses the box.
      RevealWindow(host, platform);
      platform.ShowError(RuntimeMissingText(platform.Runtime()), host.windowTitle);
      // The whole close sequence, not just the window: queued runs must be answered, or the
      // worker would keep the process (and its single-instance gate) alive.
      RunCloseSequence(host, platform);
      break;
    default:
      break;
  }
}

void OnNavigationCompleted(ToolHost& host, HostPlatform& platform) {
  // The fallback for a page that loads but never sends "__firstFrame": the window is then revealed
  // when this delay runs out.
  if (!host.revealed) platform.SetTimer(kRevealTimer, RevealDelayMs(host.config));
}

void OnWindowMoved(ToolHost& host, HostPlatform& platform) {
  // The platform reports no end of a move or resize; a quiet spell after the last change does.
  if (host.revealed && !host.closeStarted) platform.SetTimer(kPlacementSaveTimer, kPlacementSaveDelayMs);
}

void ReportRuntimeMissing(ToolHost& host, HostPlatform& platform) {
  // Without a window the flag stays clear, so a later report can still be posted.
  if (host.runtimeMissingReported || !platform.HasWindow()) return;
  host.runtimeMissingReported = true;
  // Posted rather than handled here, so the caller returns before the modal error box opens.
  platform.PostMessage(kMsgRuntimeMissing, nullptr);
}

void ApplyBorder(ToolHost& host, HostPlatform& platform) {
  if (platform.HasWindow()) platform.SetBorderColor(host.borderColor);
}

namespace {

// Needs at + 1 to be inside s; OnBorder ensures this by its length check. "1f" gives 1 * 16 + 15 =
// 31, and a non-hex digit in either place gives -1.
int HexPair(std::u16string_view s, size_t at) {
  int hi = text::HexValue(s[at]), lo = text::HexValue(s[at + 1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void OnTheme(ToolHost& host, HostPlatform& platform, std::u16string_view text) {
  // Everything after the prefix other than exactly "light" counts as dark.
  uint32_t color = text == u"__theme:light" ? kLightThemeColor : kDarkThemeColor;
  int8_t dark = color == kDarkThemeColor;
  // Checked apart from the background colour, so the native theme is still set when the page
  // reports the colour the host already has.
  if (dark != host.nativeThemeDark) {
    host.nativeThemeDark = dark;
    platform.SetNativeTheme(dark);
  }
  if (color == host.backgroundColor) return;
  host.backgroundColor = color;
  // A border colour the page set itself outlasts theme changes until "__border:reset".
  if (!host.borderOverridden) host.borderColor = color;
  ApplyBorder(host, platform);
  if (platform.HasWebView()) platform.SetWebViewBackground(color);
}

void OnBorder(ToolHost& host, HostPlatform& platform, std::u16string_view rest) {
  if (rest == u"reset") {
    host.borderOverridden = false;
    host.borderColor = host.backgroundColor;
    ApplyBorder(host, platform);
    return;
  }
  if (rest.size() != 6) return;
  int r = HexPair(rest, 0), g = HexPair(rest, 2), b = HexPair(rest, 4);
  // One bad digit rejects the whole text and leaves the current border and override flag alone.
  if (r < 0 || g < 0 || b < 0) return;
  host.borderOverridden = true;
  // Red goes in the lowest byte, as the 0x00BBGGRR form needs: "1a2b3c" becomes 0x3c2b1a.
  host.borderColor = static_cast<uint32_t>(r | g << 8 | b << 16);
  ApplyBorder(host, platform);
}

}  // namespace

// Plain texts are tried first, then the JSON request types, and what nothing matched goes to the
// message hook. The close answers count only with prepareClose; otherwise they too fall through to
// the hook.
void DispatchPageMessage(ToolHost& host, HostPlatform& platform, std::u16string_view text) {
  if (text.starts_with(u"__theme:")) return OnTheme(host, platform, text);
  if (text.starts_with(u"__border:")) return OnBorder(host, platform, text.substr(9));
  if (text == u"__firstFrame") {
    // The reveal is only queued, so the held launches below go out before "__hostShown", and
    // RevealWindow finds the page ready and does not deliver them itself.
    if (platform.HasWindow()) platform.PostMessage(kMsgFirstFrame, nullptr);
    host.pageReady = true;
    DeliverLaunches(host, platform);
    return;
  }
  if (text == u"drag") {
    // A tap (press and release together) has already ended when this arrives; a move begun
    // now would follow the pointer with no button to end it.
    if (platform.IsPrimaryButtonDown()) platform.BeginMove();
    return;
  }
  if (text == u"min") return platform.ShowWindow(ShowCommand::Minimize);
  if (text == u"max") {
    return platform.ShowWindow(platform.IsMaximized() ? ShowCommand::Restore
                                                      : ShowCommand::Maximize);
  }
  // Posted, so the close runs from the message queue and not inside the page-message call.
  if (text == u"close") return platform.PostMessage(kMsgClose, nullptr);
  if (host.config.prepareClose && text == u"close-ready")
    return platform.PostMessage(kMsgCloseReady, nullptr);
  if (host.config.prepareClose && text == u"close-cancel") {
    // The timer must go, or it would close the window despite the cancel. Clearing preparingClose
    // makes the next close request ask the page again.
    platform.KillTimer(kCloseAnswerTimer);
    host.preparingClose = false;
    return;
  }
  using Handler = void (*)(ToolHost&, HostPlatform&, std::u16string_view);
  static const struct {
    const char16_t* type;
    Handler handler;
  } kRequests[] = {
      {u"run", HandleRunRequest},
      {u"cancel", HandleCancelRequest},
      {u"pick", HandlePickRequest},
      {u"openPath", HandleOpenPathRequest},
      {u"openUrl", HandleOpenUrlRequest},
      {u"mapFolder", HandleMapFolderRequest},
      {u"clipboard", HandleClipboardRequest},
      {u"winpref", HandleWinPrefRequest},
      {u"relaunchAdmin", HandleRelaunchAdminRequest},
  };
  // Empty when the text has no such field, which matches no entry below and leads to the hook.
  std::u16string type = JsonGetString(text, u"type");
  for (const auto& request : kRequests) {
    if (type == request.type) return request.handler(host, platform, text);
  }
  if (host.config.messageHook) {
    std::u16string copy(text);  // the hook gets a terminated text
    host.config.messageHook(host.config.messageHookContext, copy.c_str());
  }
}

void DispatchStructuredMessage(ToolHost& host, HostPlatform& platform, std::u16string_view json) {
  // Objects of other types are dropped; they do not reach the hook.
  if (JsonGetString(json, u"type") == u"dropFiles") HandleDropFiles(host, platform, json);
}

void DeliverLaunches(ToolHost& host, HostPlatform& platform) {
  // Returns before touching any state, so held starts are kept for a later call.
  if (!platform.HasWebView()) return;
  if (!host.launchPosted) {
    host.launchPosted = true;
    platform.PostPageJson(LaunchMessage(host.ownLaunchArgs));
  }
  std::vector<std::u16string> held;
  // The list is emptied before the first send, so a start that arrives during the loop is held
  // afresh and none is sent twice.
  held.swap(host.heldActivations);
  for (const std::u16string& args : held) {
    // The script comes first, so a page that handles the launch message already finds the new
    // arguments in window.__toolLaunchArgs.
    platform.ExecuteScript(LaunchArgsScript(args));
    platform.PostPageJson(LaunchMessage(args));
  }
}

void PostLaunch(ToolHost& host, HostPlatform& platform, bool force) {
  // Normally posts only if no launch was posted for this document; force lets a second start
  // through after that.
  if (!platform.HasWebView() || (host.launchPosted && !force)) return;
  host.launchPosted = true;
  platform.PostPageJson(LaunchMessage(host.launchArgs));
}

void RearmLaunches(ToolHost& host) {
  // New starts are held again, and DeliverLaunches will post ownLaunchArgs once more.
  host.pageReady = false;
  host.launchPosted = false;
  // Earlier second starts are replaced by the latest, as launchArgs is; one still held is
  // delivered anyway.
  if (host.handedOver && host.heldActivations.empty())
    host.heldActivations.push_back(host.launchArgs);
}

void OnActivate(ToolHost& host, HostPlatform& platform, uint32_t tag, const void* data,
                size_t cbData) {
  if (tag != ActivationTag || !data || cbData < 2) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::u16string args;
  // Units are built from bytes, so data needs no alignment and the machine's byte order does not
  // matter. The text ends at the first zero unit, and an odd last byte is ignored: 41 00 42 00 00
  // 00 gives "AB".
  for (size_t i = 0; i + 1 < cbData; i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    args += c;
  }
  // Set before PostLaunch below, which reads launchArgs and not args.
  host.launchArgs = args;
  host.handedOver = true;
  if (!host.pageReady) {
    // Until the page has drawn its first frame there may be no document to take the script
    // and the message: hold them for the first frame.
    host.heldActivations.push_back(std::move(args));
  } else {
    if (platform.HasWebView()) platform.ExecuteScript(LaunchArgsScript(host.launchArgs));
    PostLaunch(host, platform, true);
  }
  if (platform.HasWindow()) {
    // Restore is kept for a minimized window, since it would also undo a maximized one.
    platform.ShowWindow(platform.IsMinimized() ? ShowCommand::Restore : ShowCommand::Show);
    platform.Activate();
  }
}

}  // namespace WebView2ToolHost
