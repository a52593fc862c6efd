#include <string>

#include "host/core/host_config.h"
#include "host/core/instance_gate.h"
#include "host/core/names.h"
#include "host/core/window_program.h"

namespace WebView2ToolHost {

int RunToolHost(const HostConfig& config) {
  // Per-monitor DPI awareness and OLE have no work on Linux: GTK scales by itself and there is
  // no COM apartment to enter.
  HoldEndSignals();
  std::u16string toolName = ToolName();
  std::u16string_view commandLine = config.commandLine ? config.commandLine : u"";
  InstanceGate gate;
  if (config.singleInstance) {
    gate = PassSingleInstanceGate(toolName, commandLine);
    if (gate.HandedOver()) return 0;
  }
  return StartWindowProgram(toolName, commandLine, std::move(gate));
}

}  // namespace WebView2ToolHost
