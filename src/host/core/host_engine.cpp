#include "host/core/host_engine.h"

#include <cmath>
#include <iterator>
#include <string>

#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/names.h"
#include "host/core/page.h"
#include "host/core/web_folder.h"
#include "platform/folders.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// The zoom steps of the Windows web view, as Ctrl+plus and Ctrl+minus walk them.
constexpr double kZoomSteps[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 0.8, 0.9, 1.0,
                                 1.1,  1.25,    1.5, 1.75,    2.0,  2.5, 3.0, 4.0, 5.0};

// A run without a preferences key: nothing saved, so every read fails.
class NoPrefs : public PrefsStore {
 public:
  bool ReadDword(const char*, uint32_t&) override { return false; }
  void WriteDwords(const std::vector<std::pair<const char*, uint32_t>>&) override {}
};

// A run is known to the runner by the page load that asked for it and the page's own id: a
// reloaded page numbers its requests from the start again, so one id may name runs of two
// loads. Only the current load's runs are answered, and its cancels reach only its own runs.
std::u16string RunKey(uint32_t pageLoad, std::u16string_view id) {
  std::string load = std::to_string(pageLoad);
  std::u16string key(load.begin(), load.end());
  key += u':';
  key += id;
  return key;
}

// True when key belongs to pageLoad; key is then the page's id. "N:" never begins another
// load's key.
bool TakeRunKey(std::u16string& key, uint32_t pageLoad) {
  std::u16string prefix = RunKey(pageLoad, u"");
  if (!key.starts_with(prefix)) return false;
  key.erase(0, prefix.size());
  return true;
}

}  // namespace

double ZoomStep(double current, int direction) {
  if (direction == 0) return 1.0;
  constexpr double kSlack = 0.001;  // a saved 1234 permille is not quite a step
  if (direction > 0) {
    for (double step : kZoomSteps) {
      if (step > current + kSlack) return step;
    }
    return kZoomSteps[std::size(kZoomSteps) - 1];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < current - kSlack) return *it;
  }
  return kZoomSteps[0];
}

HostEngine::HostEngine(const HostConfig& config, std::u16string toolName, PrefsStore* prefs) {
  InitToolHost(host_, config, std::move(toolName));
  host_.prefs = prefs;
  appHost_ = config.appHost && *config.appHost ? config.appHost : kDefaultAppHost;
}

HostEngine::~HostEngine() = default;

int HostEngine::Run(HostPlatform& platform) {
  platform_ = &platform;
  origin_ = std::u16string(platform.PageScheme()) + u"://" + appHost_ + u"/";
  host_.exeFolder = ExecutableFolder();

  const HostConfig& config = host_.config;
  AssembledPage page = AssemblePage(
      platform.RawData(config.pageResource),
      config.pageIconResource > 0 ? platform.RawData(config.pageIconResource) : std::string_view(),
      host_.displayName, config.cliName);
  host_.pageHtml = std::move(page.html);
  host_.windowTitle = std::move(page.title);
  host_.cliName = std::move(page.cliName);
  if (config.extractPage && !host_.pageHtml.empty()) {
    host_.webFolder = WriteWebFolder(platform::UserDataFolder(), text::Utf16ToUtf8(host_.toolName),
                                     text::Utf16ToUtf8(host_.pageHtml), platform.BridgeScript(),
                                     platform.StyleSheet());
  }

  // The page's processes take the longest to come up; where the engine can load without the
  // window, they start first and come up while the window is made.
  const bool viewFirst = !platform.WebViewNeedsWindow();
  bool webViewMade = viewFirst && CreateWebView();

  MainWindowSetup window;
  NoPrefs none;
  InitialPlacement placement =
      InitialWindowRect(config, host_.prefs ? *host_.prefs : none, platform.Monitors());
  host_.saveSize = placement.prefs.saveSize;
  host_.savePos = placement.prefs.savePos;
  host_.restoreMaximized = placement.restoreMaximized;
  window.rect = placement.rect;
  window.title = host_.windowTitle;
  window.className = host_.className;
  window.minWidth = config.minWidth > 0 ? config.minWidth : kMinWidth;
  window.minHeight = config.minHeight > 0 ? config.minHeight : kMinHeight;
  window.backgroundColor = host_.backgroundColor;
  if (config.iconResource > 0) window.icon = platform.IconData(config.iconResource);
  if (!platform.CreateMainWindow(window)) {
    if (webViewMade) platform.ReleaseWebView();
    return 1;
  }
  platform.CreateSplash();
  platform.SetTimer(kRevealTimer, RevealTimeoutMs(config));

  StartRunner();
  if (ServicePlatform* services = platform.Services()) {
    services_ = std::make_unique<ShellRequests>(host_, platform, *services);
    host_.services = services_.get();
  }
  platform.WatchActivations();
  platform.WatchTermination();
  // Otherwise before the loop runs: the web engine then starts while the window and splash
  // first paint.
  if (!viewFirst) webViewMade = CreateWebView();
  if (!webViewMade) ReportRuntimeMissing(host_, platform);
  platform.RunLoop();
  platform.Trace("loop-ended");

  if (host_.runner.stop) host_.runner.stop();
  host_.services = nullptr;
  platform.ReleaseWebView();
  return 0;
}

void HostEngine::StartRunner() {
  RunnerConfig runnerConfig;
  HostPlatform* platform = platform_;
  runnerConfig.post = [platform](RunResult* result) {
    platform->PostMessage(kMsgRunResult, result);
    return true;
  };
  runnerConfig.exeFolder = text::Utf8ToUtf16Lenient(host_.exeFolder);
  runnerConfig.cliName = host_.cliName;
  runnerConfig.handler = host_.config.handler;
  runner_ = std::make_unique<Runner>(std::move(runnerConfig));
  Runner* runner = runner_.get();
  ToolHost* host = &host_;
  host_.runner.run = [runner, host](RunRequest& r) {
    runner->Run(RunKey(host->pageLoad, r.id), std::move(r.args), r.lane, r.timeoutMs);
  };
  host_.runner.cancel = [runner, host](const std::u16string& id) {
    runner->Cancel(RunKey(host->pageLoad, id));
  };
  host_.runner.closing = [runner] { runner->SetClosing(); };
  host_.runner.shutdown = [runner] {
    runner->SetClosing();
    runner->Shutdown();
  };
  host_.runner.stop = [runner] { runner->StopWorker(); };
  host_.runner.deliver = [platform, host](void* record, bool pageAlive) {
    std::unique_ptr<RunResult> result(static_cast<RunResult*>(record));
    if (!result || !pageAlive) return;
    // A run of an earlier load of the page has no one to answer: its page is gone, and an id
    // of the new one may be the same.
    if (!TakeRunKey(result->id, host->pageLoad)) {
      platform->Trace("stale-result " + text::Utf16ToUtf8(result->id));
      return;
    }
    // The reply (megabytes at times) goes last, beside the rest when the backend can.
    if (result->code == kRunCodeCanceled || result->code == kRunCodeTimeout)
      platform->PostPageJson(RunResultMessage(result->id, result->code, result->Text()));
    else
      platform->PostPageJsonWithText(RunResultHead(result->id, result->code), u"out",
                                     result->Text());
  };
  // Without the worker, control-lane requests wait until the close sequence answers them.
  runner_->Start();
}

bool HostEngine::CreateWebView() {
  HostPlatform& platform = *platform_;
  WebViewSetup setup;
  setup.userDataFolder = ResolveUserDataFolder(platform::UserDataFolder(), platform::TempFolder(),
                                              NativeRelativePath(host_.dataFolder));
  setup.backgroundColor = host_.backgroundColor;
  if (!platform.CreateWebView(setup)) return false;
  if (host_.prefs) {
    if (std::optional<uint32_t> zoom = LoadZoom(*host_.prefs)) platform.SetZoom(*zoom / 1000.0);
  }
  // This start's own arguments: every load of the page starts from them (later starts follow as
  // launch messages).
  platform.AddDocumentScript(
      LaunchScript(host_.cliName, host_.ownLaunchArgs, platform.BridgeScript()));
  platform.AddDocumentScript(kFirstFrameProbe);
  NavigateToPage();
  return true;
}

void HostEngine::NavigateToPage() {
  HostPlatform& platform = *platform_;
  ++host_.pageLoad;
  if (!host_.webFolder.empty() && platform.ServePageFolder(appHost_, host_.webFolder) &&
      platform.Navigate(origin_ + u"index.html")) {
    platform.Trace("navigate folder");
  } else if (!host_.pageHtml.empty()) {
    platform.Trace("navigate inline");
    platform.NavigateToString(InlineStyleSheet(host_.pageHtml, platform.StyleSheet()), origin_);
  } else {
    platform.Trace("navigate missing");
    platform.NavigateToString(MissingPageHtml(host_.backgroundColor), origin_);
  }
}

void HostEngine::OnTimer(int id) { WebView2ToolHost::OnTimer(host_, *platform_, id); }

void HostEngine::OnHostMessage(uint32_t message, void* payload) {
  WebView2ToolHost::OnHostMessage(host_, *platform_, message, payload);
}

void HostEngine::OnCloseRequest() { WebView2ToolHost::OnCloseRequest(host_, *platform_); }

void HostEngine::OnTerminate() {
  // Asked to end: the page is not consulted, but geometry and queued runs are handled as at
  // any close.
  RunCloseSequence(host_, *platform_);
}

void HostEngine::OnWindowMoved() { WebView2ToolHost::OnWindowMoved(host_, *platform_); }

void HostEngine::OnWindowDestroyed() {
  for (int id : {kRevealTimer, kCloseAnswerTimer, kSizingTimer, kPlacementSaveTimer})
    platform_->KillTimer(id);
}

bool HostEngine::OnActivate(uint32_t tag, const void* data, size_t size) {
  if (tag != ActivationTag || !platform_->HasWindow() || host_.closeStarted) return false;
  WebView2ToolHost::OnActivate(host_, *platform_, tag, data, size);
  return true;
}

void HostEngine::OnNavigationCompleted() {
  platform_->Trace("navigation-completed");
  WebView2ToolHost::OnNavigationCompleted(host_, *platform_);
}

void HostEngine::OnPageLoadCommitted() {
  ++host_.pageLoad;
  platform_->Trace("load-committed " + std::to_string(host_.pageLoad));
}

void HostEngine::OnWebViewFailed() {
  // Before the reveal this is a runtime that cannot start.
  if (!host_.revealed) return ReportRuntimeMissing(host_, *platform_);
  if (host_.closeStarted || !platform_->HasWindow() || !platform_->HasWebView()) return;
  // Under a shown window the page is gone and with it the title bar's buttons: a page that had
  // drawn is loaded afresh (its state is lost anyway); one that dies again before drawing would
  // only die again, so the run ends as with a missing runtime.
  if (!framedSinceLoad_) return ReportRuntimeMissing(host_, *platform_);
  framedSinceLoad_ = false;
  platform_->Trace("page-process-ended");
  RearmLaunches(host_);
  NavigateToPage();
}

void HostEngine::OnPageMessage(std::u16string_view documentUri, std::u16string_view text,
                               bool structured) {
  if (!platform_->HasWebView()) return;
  // Only the page's own documents may drive the host.
  if (!documentUri.starts_with(origin_)) return;
  if (platform_->Tracing()) platform_->Trace((structured ? "page J" : "page S") + text::Utf16ToUtf8(text));
  if (!structured && text == u"__firstFrame") framedSinceLoad_ = true;
  if (structured) return DispatchStructuredMessage(host_, *platform_, text);
  DispatchPageMessage(host_, *platform_, text);
}

bool HostEngine::AllowNavigation(std::u16string_view uri) {
  // The page's own origin, and the empty documents frames start with.
  if (uri.starts_with(origin_) || uri == u"about:blank" || uri == u"about:srcdoc") return true;
  platform_->Trace("refused " + text::Utf16ToUtf8(uri));
  return false;
}

bool HostEngine::OnAcceleratorKey(HostKey key, bool ctrl) {
  if (key == HostKey::F5) return true;  // no reload: the page's state would be lost
  if (!ctrl) return false;
  switch (key) {
    case HostKey::R: return true;
    case HostKey::Plus: StepZoom(1); return true;
    case HostKey::Minus: StepZoom(-1); return true;
    case HostKey::Zero: StepZoom(0); return true;
    default: return false;
  }
}

bool HostEngine::OnWheel(double notches, bool ctrl) {
  if (!ctrl) {
    wheel_ = 0;
    return false;
  }
  // A touchpad turns in fractions of a notch; each whole notch is one zoom step.
  wheel_ += notches;
  while (wheel_ <= -1) {
    wheel_ += 1;
    StepZoom(1);
  }
  while (wheel_ >= 1) {
    wheel_ -= 1;
    StepZoom(-1);
  }
  return true;
}

void HostEngine::StepZoom(int direction) {
  double current = 1.0;
  if (!platform_->GetZoom(current)) return;
  double next = ZoomStep(current, direction);
  if (next != current) platform_->SetZoom(next);
}

void HostEngine::OnZoomChanged(double factor) { SaveZoomFactor(host_, factor); }

PageAnswer HostEngine::AnswerPageRequest(std::u16string_view host, std::u16string_view path) {
  // The media host's folders are served elsewhere; this scheme serves the page's folder only.
  if (host != appHost_ || host_.webFolder.empty()) return {};
  return AnswerFolderRequest(host_.webFolder, text::Utf16ToUtf8(path));
}

void HostEngine::OnFileDrop(std::string_view uriList) {
  if (services_ && platform_ && platform_->HasWebView()) services_->DropUriList(uriList);
}

MediaAnswer HostEngine::AnswerMediaRequest(std::string_view rest, std::string_view range) {
  return services_ ? services_->AnswerMedia(rest, range) : NotFoundAnswer();
}

MediaAnswer HostEngine::AnswerServedMediaRequest(bool tokenOk, std::string_view method,
                                                 std::string_view rest, std::string_view range) {
  return services_ ? services_->AnswerServed(tokenOk, method, rest, range) : RefusedAnswer();
}

}  // namespace WebView2ToolHost
