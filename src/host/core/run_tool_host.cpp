#include <cstdio>

#include "host/core/host_config.h"

namespace WebView2ToolHost {

int RunToolHost(const HostConfig&) {
  std::fputs("quenlar: the window is not available in this build; see --help for the command line\n",
             stderr);
  return 1;
}

}  // namespace WebView2ToolHost
