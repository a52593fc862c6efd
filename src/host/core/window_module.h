#pragma once
// The hand-over from the executable to its window program. The GTK backend lives in a program of
// its own beside the executable, started only for a window run, so that command-line runs never
// map GTK or WebKit and the executable can be linked statically.
#include "host/core/host_config.h"

namespace WebView2ToolHost {

// The window program's file name, looked up beside the executable, and its first argument; the
// rest are the tool name, the single-instance socket and lock (or -1) and the launch arguments.
inline constexpr const char* kWindowProgramName = "quenlar-window";
inline constexpr const char* kWindowRunSwitch = "--window-run";

// The window program's side: runs the window for a configuration built exactly as the program
// that started it built its own. Returns the exit code; nothing is thrown.
int RunWindowProgram(const HostConfig& config, const char16_t* toolName, int listenFd);

}  // namespace WebView2ToolHost
