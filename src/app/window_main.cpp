// The window program: started by the executable for a window run, after the single-instance
// gate, with the tool name, the gate's socket and lock and the launch arguments. It builds the
// same configuration as the executable and runs the GTK window.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mode.h"
#include "host/core/window_module.h"
#include "text/utf8.h"

namespace {

// A descriptor handed over by the executable, or -1; it must not leak into command children.
int TakeDescriptor(const char* text) {
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (end == text || *end || fd < 0 || fd > 1 << 20) return -1;
  if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return -1;
  return static_cast<int>(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || std::strcmp(argv[1], WebView2ToolHost::kWindowRunSwitch) != 0) {
    std::fputs("quenlar-window is started by quenlar; run quenlar instead\n", stderr);
    return 2;
  }
  std::u16string toolName = text::Utf8ToUtf16Lenient(argv[2]);
  int listenFd = TakeDescriptor(argv[3]);
  TakeDescriptor(argv[4]);  // the lock: held open, untouched, until the process ends
  std::u16string commandLine = text::Utf8ToUtf16Lenient(argv[5]);
  WebView2ToolHost::HostConfig config = app::ToolboxHostConfig(commandLine.c_str());
  return WebView2ToolHost::RunWindowProgram(config, toolName.c_str(), listenFd);
}
