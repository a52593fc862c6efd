#pragma once
// The one host object of a window run and the seams where later services plug in.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/host_config.h"
#include "host/core/prefs.h"

namespace WebView2ToolHost {

class ShellRequests;

struct RunRequest {
  std::u16string id;
  std::u16string args;
  std::u16string lane;
  int64_t timeoutMs = 0;
};

// The command runner attaches here. Every hook may be empty: requests are then dropped
// without a reply, as for an unknown cancel id.
struct RunnerHooks {
  std::function<void(RunRequest&)> run;                 // UI thread; may take the texts
  std::function<void(const std::u16string& id)> cancel;  // UI thread
  std::function<void()> closing;   // close sequence begins: no task starts from here on
  std::function<void()> shutdown;  // close sequence: answer queued, cancel running
  std::function<void()> stop;      // teardown: stop the control worker (waits at most 500 ms)
  // kMsgRunResult: posts the result to the page when it can, and frees the record either way.
  std::function<void(void* record, bool pageAlive)> deliver;
};

struct ToolHost {
  HostConfig config;
  std::u16string toolName;
  std::u16string className, splashClassName;
  std::u16string displayName;
  std::u16string dataFolder;
  uint32_t backgroundColor = 0;
  uint32_t borderColor = 0;
  bool borderOverridden = false;
  int8_t nativeThemeDark = -1;  // what native popups were last told: -1 nothing yet, 0, 1
  std::string exeFolder;
  std::u16string cliName;
  std::u16string pageHtml;
  std::u16string windowTitle;
  std::u16string launchArgs;
  std::u16string ownLaunchArgs;  // this start's own arguments
  // Activations that arrived before the page's first frame, delivered with it.
  std::vector<std::u16string> heldActivations;
  bool pageReady = false;  // the page reported its first frame, or the window was revealed
  bool handedOver = false;  // a second start's arguments replaced this start's own
  // Bumped at each load of the page the host starts; runs carry the load that asked for them.
  uint32_t pageLoad = 0;
  std::string webFolder;
  bool revealed = false;
  bool runtimeMissingReported = false;
  bool restoreMaximized = false;
  bool saveSize = true;
  bool savePos = true;
  bool preparingClose = false;
  bool closeStarted = false;
  bool launchPosted = false;
  std::atomic<bool> closing{false};

  PrefsStore* prefs = nullptr;  // the tool's preferences key; null skips every read and write
  RunnerHooks runner;
  ShellRequests* services = nullptr;  // pickers, clipboard, opening, media; null answers nothing
};

// Fills the host from the configuration with the defaults of absent fields.
void InitToolHost(ToolHost& host, const HostConfig& config, std::u16string toolName);

int32_t RevealTimeoutMs(const HostConfig& config);
int32_t RevealDelayMs(const HostConfig& config);
int32_t CloseGraceMs(const HostConfig& config);

}  // namespace WebView2ToolHost
