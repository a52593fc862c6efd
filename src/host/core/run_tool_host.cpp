#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "host/core/host_config.h"
#include "host/core/names.h"
#include "host/core/window_module.h"
#include "host/posix/single_instance.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

int RunToolHost(const HostConfig& config) {
  // Per-monitor DPI awareness and OLE have no work on Linux: GTK scales by itself and there is
  // no COM apartment to enter.
  std::u16string toolName = ToolName();
  int listenFd = -1;
  int lockFd = -1;
  if (config.singleInstance) {
    GateResult gate = RunSingleInstanceGate(GateFolder(), toolName,
                                            config.commandLine ? config.commandLine : u"");
    if (gate.handedOver) return 0;
    listenFd = gate.listenFd;
    lockFd = gate.lockFd;
  }
  // GTK and WebKit live in the window program only, so a command-line run never maps them. The
  // program takes over this process (same pid, same environment), the gate's socket and its lock;
  // it closes both on its own exec calls again.
  if (listenFd >= 0) fcntl(listenFd, F_SETFD, 0);
  if (lockFd >= 0) fcntl(lockFd, F_SETFD, 0);
  std::string folder = ExecutableFolder();
  std::string program = (folder.empty() ? std::string(".") : folder) + "/" + kWindowProgramName;
  std::string name = text::Utf16ToUtf8(toolName);
  std::string fd = std::to_string(listenFd);
  std::string lock = std::to_string(lockFd);
  std::string launch = text::Utf16ToUtf8(config.commandLine ? config.commandLine : u"");
  const char* argv[] = {program.c_str(), kWindowRunSwitch, name.c_str(), fd.c_str(),
                        lock.c_str(), launch.c_str(), nullptr};
  execv(program.c_str(), const_cast<char* const*>(argv));
  // The only trace a window run leaves: without the program there is no window to say it in.
  std::fprintf(stderr, "%s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace WebView2ToolHost
