#include "host/core/requests.h"

#include "host/core/json_fields.h"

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

// File pickers, shell services and folder mapping come with their own services; until then a
// request of these kinds is read and dropped, as an unknown request would be.
void HandlePickRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleOpenPathRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleOpenUrlRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleMapFolderRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleClipboardRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleWinPrefRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleRelaunchAdminRequest(ToolHost&, HostPlatform&, std::u16string_view) {}
void HandleDropFiles(ToolHost&, HostPlatform&, std::u16string_view) {}

}  // namespace WebView2ToolHost
