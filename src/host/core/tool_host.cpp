/*
 * Sets up a ToolHost from its configuration and supplies the default timings. The splash class
 * name is built from className, so that is set first.
 */
#include "host/core/tool_host.h"

#include <utility>

#include "host/core/names.h"

namespace WebView2ToolHost {

void InitToolHost(ToolHost& host, const HostConfig& config, std::u16string toolName) {
  host.config = config;
  host.toolName = std::move(toolName);
  host.className = WindowClassName(config, host.toolName);
  host.splashClassName = SplashClassName(host.className);
  host.displayName =
      config.displayName && *config.displayName ? config.displayName : kDefaultDisplayName;
  host.dataFolder = DataFolderName(config, host.toolName);
  host.backgroundColor = config.backgroundColor;
  host.borderColor = config.backgroundColor;
  // A null command line becomes empty text, since a string cannot be assigned from null.
  host.launchArgs = config.commandLine ? config.commandLine : u"";
  host.ownLaunchArgs = host.launchArgs;
}

// Zero counts as not set, so a configured 0 gives 5000 ms, not an immediate reveal.
int32_t RevealTimeoutMs(const HostConfig& c) { return c.revealTimeoutMs ? c.revealTimeoutMs : 5000; }
int32_t RevealDelayMs(const HostConfig& c) { return c.revealDelayMs ? c.revealDelayMs : 1500; }
int32_t CloseGraceMs(const HostConfig& c) { return c.closeGraceMs ? c.closeGraceMs : 1500; }

}  // namespace WebView2ToolHost
