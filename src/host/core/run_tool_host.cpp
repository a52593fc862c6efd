#include <cstdio>
#include <dlfcn.h>

#include "host/core/host_config.h"
#include "host/core/names.h"
#include "host/core/window_module.h"
#include "host/posix/single_instance.h"

namespace WebView2ToolHost {

int RunToolHost(const HostConfig& config) {
  // Per-monitor DPI awareness and OLE have no work on Linux: GTK scales by itself and there is
  // no COM apartment to enter.
  std::u16string toolName = ToolName();
  int listenFd = -1;
  if (config.singleInstance) {
    GateResult gate = RunSingleInstanceGate(GateFolder(), toolName,
                                            config.commandLine ? config.commandLine : u"");
    if (gate.handedOver) return 0;
    listenFd = gate.listenFd;
  }
  // GTK and WebKit are reached only through this module, so a command-line run never maps them.
  std::string folder = ExecutableFolder();
  std::string modulePath = (folder.empty() ? std::string(".") : folder) + "/" + kWindowModuleName;
  void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // The only trace a window run leaves: without the module there is no window to say it in.
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<QuenlarWindowEntry>(dlsym(module, QUENLAR_WINDOW_ENTRY));
  if (!entry) return 1;
  QuenlarWindowArgs args = ToWindowArgs(config, toolName.c_str(), listenFd);
  // The module stays loaded: GTK cannot be unloaded safely, and the process ends next.
  return entry(&args);
}

}  // namespace WebView2ToolHost
