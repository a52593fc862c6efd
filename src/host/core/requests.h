#pragma once
// Handlers of the page's JSON requests. Each reads its fields from the message text and hands
// the request to the runner or the page services. UI thread only.
#include <string_view>

#include "host/core/host_platform.h"
#include "host/core/tool_host.h"

namespace WebView2ToolHost {

void HandleRunRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleCancelRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandlePickRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleOpenPathRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleOpenUrlRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleMapFolderRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleClipboardRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleWinPrefRequest(ToolHost& host, HostPlatform& platform, std::u16string_view message);
void HandleRelaunchAdminRequest(ToolHost& host, HostPlatform& platform,
                                std::u16string_view message);
void HandleDropFiles(ToolHost& host, HostPlatform& platform, std::u16string_view message);

}  // namespace WebView2ToolHost
