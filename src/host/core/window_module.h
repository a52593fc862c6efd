#pragma once
// The plain C boundary between the host framework and its GTK backend. The backend lives in a
// program of its own beside the executable, started only for a window run, so that command-line
// runs never map GTK or WebKit and the executable can be linked statically. Only C types cross
// the boundary; the backend catches everything on its side.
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
// The window program's file name, looked up beside the executable, and its first argument; the
// rest are the tool name, the single-instance socket and lock (or -1) and the launch arguments.
inline constexpr const char* kWindowProgramName = "quenlar-window";
inline constexpr const char* kWindowRunSwitch = "--window-run";
QuenlarWindowArgs ToWindowArgs(const HostConfig& config, const char16_t* toolName, int listenFd);
HostConfig FromWindowArgs(const QuenlarWindowArgs& args);

// The window program's side: runs the window for a configuration built exactly as the program
// that started it built its own. Returns the exit code.
int RunWindowProgram(const HostConfig& config, const char16_t* toolName, int listenFd);
}  // namespace WebView2ToolHost
#endif
