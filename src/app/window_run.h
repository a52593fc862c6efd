#pragma once
// The window program's arguments to a window run: the tool name, the gate's socket and lock, and
// the launch text in pieces (one exec argument each is limited in size).
#include "host/core/host_config.h"

namespace app {

// Runs the window for the window program's argv; adjust, when given, changes the configuration
// first (a test module's own handler). Returns the exit code; 2 for arguments not from quenlar.
int RunWindowFromArguments(int argc, char** argv,
                           void (*adjust)(WebView2ToolHost::HostConfig&) = nullptr);

}  // namespace app
