#include "host/core/requests.h"

#include "host/core/json_fields.h"
#include "host/core/shell_requests.h"

namespace WebView2ToolHost {

void HandleRunRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  RunRequest request;
  request.id = JsonGetString(message, u"id");
  request.args = JsonGetString(message, u"args");
  request.lane = JsonGetString(message, u"lane");
  request.timeoutMs = JsonGetInt(message, u"timeoutMs", 0);
  if (host.runner.run) host.runner.run(request);
}

void HandleCancelRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  std::u16string id = JsonGetString(message, u"id");
  if (!id.empty() && host.runner.cancel) host.runner.cancel(id);
}

void HandlePickRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->Pick(message);
}

void HandleOpenPathRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->OpenTarget(message, false);
}

void HandleOpenUrlRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->OpenTarget(message, true);
}

void HandleMapFolderRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->MapFolder(message);
}

void HandleClipboardRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->Clipboard(message);
}

void HandleWinPrefRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->WinPref(message);
}

void HandleRelaunchAdminRequest(ToolHost& host, HostPlatform&, std::u16string_view message) {
  if (host.services) host.services->RelaunchAdmin(message);
}

// The page's own drop message carries file objects whose paths a web page cannot read here;
// files dropped on the window arrive as the window's drop instead (ShellRequests::DropUriList).
// Without a path there is nothing to post, as for a drop that found none.
void HandleDropFiles(ToolHost&, HostPlatform&, std::u16string_view) {}

}  // namespace WebView2ToolHost
