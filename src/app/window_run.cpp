/*
 * Turns the window program's argument vector into one blocking window run, adopting the gate and
 * rebuilding the launch text on the way.
 */
#include "app/window_run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/mode.h"
#include "host/core/window_program.h"
#include "text/utf8.h"

namespace app {

int RunWindowFromArguments(int argc, char** argv, void (*adjust)(WebView2ToolHost::HostConfig&)) {
  if (argc < 6 || std::strcmp(argv[1], WebView2ToolHost::kWindowRunSwitch) != 0) {
    std::fputs("quenlar-window is started by quenlar; run quenlar instead\n", stderr);
    return 2;
  }
  std::u16string toolName = text::Utf8ToUtf16Lenient(argv[2]);
  WebView2ToolHost::InstanceGate gate = WebView2ToolHost::AdoptInstanceGate(argv[3], argv[4]);
  // The pieces are joined as bytes before decoding, so a UTF-8 sequence split between two
  // arguments is whole again.
  std::string launch;
  for (int i = 5; i < argc; ++i) launch += argv[i];
  std::u16string commandLine = text::Utf8ToUtf16Lenient(launch);
  WebView2ToolHost::HostConfig config = ToolboxHostConfig(commandLine.c_str());
  if (adjust) adjust(config);
  return WebView2ToolHost::RunWindowProgram(config, toolName.c_str(), std::move(gate));
}

}  // namespace app
