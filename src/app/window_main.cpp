// The window program: started by the executable for a window run, after the single-instance
// gate, with the tool name, the gate's socket and lock and the launch text in pieces. It builds the
// same configuration as the executable and runs the GTK window. It is a module that the
// program's first stage loads once WebKitGTK is known to be there.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/mode.h"
#include "host/core/window_program.h"
#include "text/utf8.h"

extern "C" __attribute__((visibility("default"))) int QuenlarWindowMain(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[1], WebView2ToolHost::kWindowRunSwitch) != 0) {
    std::fputs("quenlar-window is started by quenlar; run quenlar instead\n", stderr);
    return 2;
  }
  std::u16string toolName = text::Utf8ToUtf16Lenient(argv[2]);
  WebView2ToolHost::InstanceGate gate = WebView2ToolHost::AdoptInstanceGate(argv[3], argv[4]);
  // The launch text arrives in pieces (one exec argument each is limited in size).
  std::string launch;
  for (int i = 5; i < argc; ++i) launch += argv[i];
  std::u16string commandLine = text::Utf8ToUtf16Lenient(launch);
  WebView2ToolHost::HostConfig config = app::ToolboxHostConfig(commandLine.c_str());
  return WebView2ToolHost::RunWindowProgram(config, toolName.c_str(), std::move(gate));
}
