#pragma once
// The page's service requests: pickers, clipboard, opening, elevated relaunch, window switches,
// drops and mapped media folders. The decisions and replies are made here; every platform
// call goes through ServicePlatform. UI thread only.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/file_picker.h"
#include "host/core/host_platform.h"
#include "host/core/media.h"
#include "host/core/tool_host.h"

namespace WebView2ToolHost {

// How long a clipboard read waits for the selection's owner before it answers empty text.
constexpr int kClipboardReadWaitMs = 200;
// An elevated relaunch counts as started once the elevated program has run this long (or ended
// with 0); one that fails at once, as without a display, ends well within it.
constexpr int kRelaunchSettleMs = 1500;

class ServicePlatform {
 public:
  virtual ~ServicePlatform() = default;
  // Modal to the window; returns when it closes. Any failure reads as a cancel.
  virtual PickResult ShowFileDialog(const FileDialogRequest& request) = 0;
  // Ends every dialog that is open (each answers a cancel): the window is going, and a modal
  // loop left running would keep the process alive until someone answers it.
  virtual void CloseDialogs() {}
  virtual bool WriteClipboardText(std::u16string_view text) = 0;
  // Calls done exactly once on the UI thread, with the text or empty when there is none in time.
  virtual void ReadClipboardText(std::function<void(std::u16string)> done) = 0;
  // The desktop's default handler for a local path or a web address; never a shell.
  virtual bool OpenPath(const std::string& path) = 0;
  virtual bool OpenUrl(const std::string& url) = 0;
  // Starts the program elevated with these arguments; done(ok) once on the UI thread, ok only
  // when the elevated program is running (kRelaunchSettleMs) or ended with 0.
  virtual void RelaunchElevated(const std::vector<std::string>& args,
                                std::function<void(bool)> done) = 0;
  // Base URL of the media server, ending in "/"; started on first use, empty when it cannot run.
  virtual std::string MediaServerBase() = 0;
  virtual MediaFiles& Files() = 0;
};

// True for addresses the page may hand to the browser: http:// or https://, any letter case.
bool IsWebAddress(std::u16string_view url);
// The arguments of an elevated relaunch: the request's when given, else the current launch
// arguments, split as a command line.
std::vector<std::string> RelaunchArguments(std::u16string_view requested,
                                           std::u16string_view launchArgs);
// Local paths of a text/uri-list, in order; other schemes and remote hosts are skipped.
std::vector<std::string> UriListToPaths(std::string_view uriList);

class ShellRequests {
 public:
  ShellRequests(ToolHost& host, HostPlatform& platform, ServicePlatform& services)
      : host_(host), platform_(platform), services_(services) {}
  ShellRequests(const ShellRequests&) = delete;
  ShellRequests& operator=(const ShellRequests&) = delete;

  // One chooser at a time: a pick that arrives while one is open (dispatched inside its modal
  // loop) answers a cancel at once instead of stacking a second dialog.
  void Pick(std::u16string_view message);
  // The close sequence began: open dialogs end.
  void Closing();
  void OpenTarget(std::u16string_view message, bool url);
  void MapFolder(std::u16string_view message);
  void Clipboard(std::u16string_view message);
  void WinPref(std::u16string_view message);
  void RelaunchAdmin(std::u16string_view message);
  // Files dropped on the window, as the drag offered them.
  void DropUriList(std::string_view uriList);
  // rest: the request path after the server's base (see AnswerMediaRequest).
  MediaAnswer AnswerMedia(std::string_view rest, std::string_view range);
  // A request to the loopback server (see AnswerServedRequest).
  MediaAnswer AnswerServed(bool tokenOk, std::string_view method, std::string_view rest,
                           std::string_view range);

 private:
  void Post(const std::u16string& json);

  ToolHost& host_;
  HostPlatform& platform_;
  ServicePlatform& services_;
  MediaFolders folders_;
  bool picking_ = false;
};

}  // namespace WebView2ToolHost
