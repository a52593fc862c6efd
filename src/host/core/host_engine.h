#pragma once
// The host run of one window, over a backend's platform calls (host_platform.h): start-up order,
// web view bring-up, page-message policy (origin, navigation, keys, zoom), the page scheme's
// answers, the runner, the close order and the teardown. UI thread only unless marked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/host_platform.h"
#include "host/core/page_scheme.h"
#include "host/core/runner.h"
#include "host/core/shell_requests.h"
#include "host/core/tool_host.h"

namespace WebView2ToolHost {

// Keys the host itself answers; everything else reaches the page.
enum class HostKey { Other, F5, R, Plus, Minus, Zero };

// The zoom after one step from current: direction +1 in, -1 out, 0 back to 100 %. The steps are
// the Windows web view's, from 25 % to 500 %.
double ZoomStep(double current, int direction);

class HostEngine {
 public:
  // prefs may be null (nothing is read or saved); it must outlive the engine.
  HostEngine(const HostConfig& config, std::u16string toolName, PrefsStore* prefs);
  ~HostEngine();
  HostEngine(const HostEngine&) = delete;
  HostEngine& operator=(const HostEngine&) = delete;

  // The host run after the single-instance gate: returns 0, or 1 when the window cannot be
  // created. The platform must outlive the call.
  int Run(HostPlatform& platform);

  ToolHost& Host() { return host_; }
  // Origin of the page's documents: scheme "://" appHost "/".
  const std::u16string& PageOrigin() const { return origin_; }

  // Events a backend forwards.
  void OnTimer(int id);
  void OnHostMessage(uint32_t message, void* payload);  // a PostMessage reaching the UI thread
  void OnCloseRequest();                                // title-bar close, window manager
  void OnTerminate();                                   // SIGTERM, SIGINT, SIGHUP, session end
  void OnWindowMoved();
  void OnWindowDestroyed();
  // A second start's record: true when the window took it. A closing or destroyed window
  // takes nothing, so that start runs a window of its own.
  bool OnActivate(uint32_t tag, const void* data, size_t size);
  void OnNavigationCompleted();
  // A new document was committed in the main frame, whoever started its load (the page itself
  // may reload or follow a link): runs of the document before it are no longer answered.
  void OnPageLoadCommitted();
  void OnWebViewFailed();  // the engine's process died or could not start
  // A page message from the document at documentUri: a string, or a structured message in its
  // JSON form. Anything not from the page's own origin is dropped.
  void OnPageMessage(std::u16string_view documentUri, std::u16string_view text, bool structured);
  // Whether a top-level or frame navigation to uri may go ahead. New windows never open.
  bool AllowNavigation(std::u16string_view uri);
  // True when the host handled the key (it then does not reach the page).
  bool OnAcceleratorKey(HostKey key, bool ctrl);
  // A wheel turn in notches (positive: towards the user). True when the host handled it.
  bool OnWheel(double notches, bool ctrl);
  void OnZoomChanged(double factor);
  // A request of the page scheme: its host and its decoded path.
  PageAnswer AnswerPageRequest(std::u16string_view host, std::u16string_view path);
  // Files dropped on the window, as the drag's URI list.
  void OnFileDrop(std::string_view uriList);
  // A request to the media server: the path after its base (still encoded, query appended after
  // "?") and the Range header.
  MediaAnswer AnswerMediaRequest(std::string_view rest, std::string_view range);
  // The same through the loopback server: whether the request showed the token, and its method.
  MediaAnswer AnswerServedMediaRequest(bool tokenOk, std::string_view method, std::string_view rest,
                                       std::string_view range);

 private:
  void StartRunner();
  bool CreateWebView();  // false: the runtime is missing (not yet reported)
  void NavigateToPage();
  void StepZoom(int direction);  // -1, +1, or 0 for 100 %

  ToolHost host_;
  HostPlatform* platform_ = nullptr;
  std::unique_ptr<Runner> runner_;
  std::unique_ptr<ShellRequests> services_;
  std::u16string appHost_;
  std::u16string origin_;
  double wheel_ = 0;  // notches turned but not yet zoomed
  bool framedSinceLoad_ = false;  // the page drew a frame since it was last loaded
};

}  // namespace WebView2ToolHost
