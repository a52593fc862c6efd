#pragma once
// The record a program fills to configure the window host, and the call that runs the host with
// it (defined in run_tool_host.cpp, or run_tool_host_win32.cpp on Windows).
#include <cstdint>

namespace WebView2ToolHost {

// In-process command handler: argument line, UTF-16 output buffer and its capacity in units
// (terminator included). The reply is always terminated and cut to capacity - 1 units.
using PageCommandHandler = int32_t (*)(const char16_t* line, char16_t* out, int32_t capacity);
using MessageHook = void (*)(void* context, const char16_t* message);

// The built-in page host name, window class and display name; the toolbox passes these. A single
// label under the reserved .localhost suffix never resolves outside the web view.
inline constexpr const char16_t* kDefaultAppHost = u"quenlar-app.localhost";
inline constexpr const char16_t* kDefaultWindowClass = u"Tessaly.WebView2ToolHost";
inline constexpr const char16_t* kDefaultDisplayName = u"Pelto";

// The window's first-start size and the smallest size it may take, in pixels; a size of 0 in the
// configuration stands for these.
inline constexpr int32_t kDefaultWidth = 880, kDefaultHeight = 660;
inline constexpr int32_t kMinWidth = 720, kMinHeight = 520;

struct HostConfig {
  const void* instance = nullptr;
  const char16_t* windowClass = nullptr;
  const char16_t* displayName = nullptr;
  const char16_t* dataFolder = nullptr;
  const char16_t* appHost = nullptr;
  const char16_t* mediaHost = nullptr;
  const char16_t* browserArgs = nullptr;
  const char16_t* cliName = nullptr;
  const char16_t* commandLine = nullptr;
  int32_t pageResource = 0;
  int32_t iconResource = 0;
  int32_t pageIconResource = 0;
  int32_t defaultWidth = 0;
  int32_t defaultHeight = 0;
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  uint32_t backgroundColor = 0;  // 0x00BBGGRR
  int32_t revealTimeoutMs = 0;
  int32_t revealDelayMs = 0;
  int32_t closeGraceMs = 0;
  PageCommandHandler handler = nullptr;
  MessageHook messageHook = nullptr;
  void* messageHookContext = nullptr;
  bool prepareClose = false;
  bool extractPage = false;
  bool singleInstance = false;
};

// Owns the process until the window is gone. 0 after a normal run or a hand-over to a running
// instance, 1 when the window cannot be created.
int RunToolHost(const HostConfig& config);

}  // namespace WebView2ToolHost
