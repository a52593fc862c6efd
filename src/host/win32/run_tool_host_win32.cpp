#include <windows.h>

#include "host/core/host_config.h"

namespace WebView2ToolHost {

// The web view host is built for Linux only so far; a window run on Windows says so.
int RunToolHost(const HostConfig&) {
  MessageBoxW(nullptr, L"This build of the toolbox has no window yet; run it with --help for the command line.",
              L"Quenlar", MB_OK | MB_ICONINFORMATION);
  return 1;
}

}  // namespace WebView2ToolHost
