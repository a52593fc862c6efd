#pragma once
// The host's own window messages. Other threads reach the UI thread only by posting these; the
// numbers match the Windows build (WM_APP + 1 to + 4) so both backends share one handler.
#include <cstdint>

namespace WebView2ToolHost {

inline constexpr uint32_t kMsgAppBase = 0x8000;  // WM_APP
inline constexpr uint32_t kMsgRunResult = kMsgAppBase + 1;       // LPARAM: heap RunResult*
inline constexpr uint32_t kMsgRuntimeMissing = kMsgAppBase + 2;
inline constexpr uint32_t kMsgFirstFrame = kMsgAppBase + 3;
inline constexpr uint32_t kMsgCloseReady = kMsgAppBase + 4;

}  // namespace WebView2ToolHost
