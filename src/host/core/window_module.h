#pragma once
// The plain C boundary between the executable and the window module, which is loaded only for
// a window run so that command-line runs never map GTK or WebKit. Only C types cross it; the
// module catches everything on its side.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUENLAR_WINDOW_ABI_VERSION 1
#define QUENLAR_WINDOW_ENTRY "quenlar_window_run"

typedef int32_t (*QuenlarPageHandler)(const uint16_t* line, uint16_t* out, int32_t capacity);
typedef void (*QuenlarMessageHook)(void* context, const uint16_t* message);

// Text fields are zero-terminated UTF-16, or null; they live until the entry returns.
typedef struct QuenlarWindowArgs {
  uint32_t abiVersion;
  uint32_t structSize;
  const uint16_t* windowClass;
  const uint16_t* displayName;
  const uint16_t* dataFolder;
  const uint16_t* appHost;
  const uint16_t* mediaHost;
  const uint16_t* browserArgs;
  const uint16_t* cliName;
  const uint16_t* commandLine;
  int32_t pageResource;
  int32_t iconResource;
  int32_t pageIconResource;
  int32_t defaultWidth;
  int32_t defaultHeight;
  int32_t minWidth;
  int32_t minHeight;
  uint32_t backgroundColor;
  int32_t revealTimeoutMs;
  int32_t revealDelayMs;
  int32_t closeGraceMs;
  QuenlarPageHandler handler;
  QuenlarMessageHook messageHook;
  void* messageHookContext;
  uint8_t prepareClose;
  uint8_t extractPage;
  uint8_t singleInstance;
  uint8_t reserved;
  const uint16_t* toolName;  // derived by the executable from its own file name
  int32_t listenFd;          // the single-instance socket, or -1
} QuenlarWindowArgs;

// Returns the exit code of the window run.
typedef int32_t (*QuenlarWindowEntry)(const QuenlarWindowArgs* args);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "host/core/host_config.h"
namespace WebView2ToolHost {
// The module's file name, looked up beside the executable.
inline constexpr const char* kWindowModuleName = "quenlar-window.so";
QuenlarWindowArgs ToWindowArgs(const HostConfig& config, const char16_t* toolName, int listenFd);
HostConfig FromWindowArgs(const QuenlarWindowArgs& args);
}  // namespace WebView2ToolHost
#endif
