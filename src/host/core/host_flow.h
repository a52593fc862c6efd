#pragma once
// The host's decisions over the window and the page channel: reveal, close, timers, posted
// messages, page message dispatch and activation by a second start. UI thread only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/core/host_platform.h"
#include "host/core/runtime_text.h"
#include "host/core/tool_host.h"

namespace WebView2ToolHost {

// The runtime-missing message naming the runtime the backend hosts.
std::u16string_view RuntimeMissingText(WebRuntime runtime);
extern const char16_t kPrepareCloseScript[];

void RevealWindow(ToolHost& host, HostPlatform& platform);
void RunCloseSequence(ToolHost& host, HostPlatform& platform);
// The window was asked to close (title-bar close, window manager, "close" message).
void OnCloseRequest(ToolHost& host, HostPlatform& platform);
void OnTimer(ToolHost& host, HostPlatform& platform, int id);
// One posted host message (kMsg*).
void OnHostMessage(ToolHost& host, HostPlatform& platform, uint32_t message, void* payload);
void OnNavigationCompleted(ToolHost& host, HostPlatform& platform);
// The window moved or changed size; the placement is saved once it keeps still.
void OnWindowMoved(ToolHost& host, HostPlatform& platform);
// Posts kMsgRuntimeMissing once per run.
void ReportRuntimeMissing(ToolHost& host, HostPlatform& platform);
void SaveWindowPlacement(ToolHost& host, HostPlatform& platform);
void SaveZoomFactor(ToolHost& host, double factor);

void DispatchPageMessage(ToolHost& host, HostPlatform& platform, std::u16string_view text);
// A message the page posted as an object, in its JSON form.
void DispatchStructuredMessage(ToolHost& host, HostPlatform& platform, std::u16string_view json);
void PostLaunch(ToolHost& host, HostPlatform& platform, bool force);
// Once the page is ready: this start's own launch message (once), then the script and launch
// message of each activation that arrived before.
void DeliverLaunches(ToolHost& host, HostPlatform& platform);
// The page is loaded afresh (its process died): the new document starts where the first did.
// Its first frame brings this start's own launch again and then the latest second start's, if
// one came; starts arriving meanwhile wait for that frame. Nothing reaches a document twice.
void RearmLaunches(ToolHost& host);
// The activation record of a second start: tag, then cbData bytes of UTF-16 (little-endian).
void OnActivate(ToolHost& host, HostPlatform& platform, uint32_t tag, const void* data,
                size_t cbData);
void ApplyBorder(ToolHost& host, HostPlatform& platform);

}  // namespace WebView2ToolHost
