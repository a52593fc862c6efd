/*
 * Starts one window run and sees it through to the end of its message loop. Run loads the page's
 * resources, creates the window at its saved placement, wires the engine's runner hooks to a
 * Runner, then requests the web view and pumps messages. Results come back as a posted window
 * message, so the page is touched on the UI thread only.
 */
#include "host/win32/win32_api.h"
#include <shlwapi.h>

#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/page.h"
#include "host/core/prefs.h"
#include "host/win32/wide.h"
#include "host/win32/win32_host.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

int Win32Host::Run() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A return of MAX_PATH means the path was cut off, so exeFolder_ keeps its earlier value then.
  if (n > 0 && n < MAX_PATH && PathRemoveFileSpecW(path)) exeFolder_ = U16(path);
  host_.exeFolder = text::Utf16ToUtf8(exeFolder_);
  bridge_ = std::string(RawDataResource(instance_, kBridgeResource));
  css_ = std::string(RawDataResource(instance_, kStyleResource));

  AssembledPage page = AssemblePage(RawDataResource(instance_, host_.config.pageResource),
                                    host_.config.pageIconResource > 0
                                        ? RawDataResource(instance_, host_.config.pageIconResource)
                                        : std::string_view(),
                                    host_.displayName, host_.config.cliName);
  host_.pageHtml = std::move(page.html);
  host_.windowTitle = std::move(page.title);
  host_.cliName = std::move(page.cliName);

  if (!RegisterWindowClasses()) return 1;
  InitialPlacement placement = InitialWindowRect(host_.config, prefs_, Monitors());
  host_.saveSize = placement.prefs.saveSize;
  host_.savePos = placement.prefs.savePos;
  host_.restoreMaximized = placement.restoreMaximized;
  if (!CreateMainWindow(placement.rect)) return 1;
  Trace("window");

  RunnerConfig runnerConfig;
  // Once window_ is cleared this returns false, which tells the runner that the result was not
  // queued.
  runnerConfig.post = [this](RunResult* result) {
    return window_ && ::PostMessageW(window_, kMsgRunResult, 0, reinterpret_cast<LPARAM>(result));
  };
  runnerConfig.exeFolder = exeFolder_;
  runnerConfig.cliName = host_.cliName;
  runnerConfig.handler = host_.config.handler;
  runner_ = std::make_unique<Runner>(std::move(runnerConfig));
  host_.runner.run = [this](const RunRequest& r) {
    runner_->Run(r.id, r.args, r.lane, r.timeoutMs);
  };
  host_.runner.cancel = [this](const std::u16string& id) { runner_->Cancel(id); };
  host_.runner.closing = [this] { runner_->SetClosing(); };
  host_.runner.shutdown = [this] {
    runner_->SetClosing();
    runner_->Shutdown();
  };
  host_.runner.stop = [this] { runner_->StopWorker(); };
  host_.runner.deliver = [this](void* record, bool pageAlive) {
    // The posted pointer is owned from here on, so the result is freed even when the page is gone
    // and nothing is sent.
    std::unique_ptr<RunResult> result(static_cast<RunResult*>(record));
    if (result && pageAlive) PostPageJson(RunResultMessage(result->id, result->code, result->out));
  };
  runner_->Start();

  CreateWebViewEnvironment();
  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Trace("loop-ended");

  // The worker stops first, then the web view objects go in the reverse order of their creation.
  if (host_.runner.stop) host_.runner.stop();
  webView_.Reset();
  controller_.Reset();
  environment_.Reset();
  return 0;
}

}  // namespace WebView2ToolHost
