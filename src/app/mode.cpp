/*
 * Decides between a command-line run and a window run, and prepares what the window starts with. A
 * window launch reduces its arguments to one text, whose pointer goes into a configuration
 * otherwise fixed here. The functions share no state.
 */
#include "app/mode.h"

#include "app/page_service.h"
#include "frontend/reply.h"
#include "platform/args.h"

namespace app {

bool IsCommandLineRun(const std::vector<std::u16string>& args) {
  if (args.size() < 2) return false;
  const std::u16string& first = args[1];
  // The empty test comes before first[0] is read, so an empty first argument opens the window.
  if (first.empty() || (first[0] != u'-' && first[0] != u'/')) return false;
  return !frontend::EqualsIgnoreCase(first, u"--gui");
}

std::u16string LaunchTail(const std::vector<std::u16string>& args) {
  std::u16string tail;
  for (size_t i = 1; i < args.size(); ++i) {
    // The blank goes before each argument but the first: {program, a, b} gives "a b".
    if (i > 1) tail += u' ';
    tail += platform::QuoteArgument(args[i]);
  }
  return TrimLaunchTail(tail);
}

std::u16string TrimLaunchTail(std::u16string_view tail) {
  size_t start = tail.find_first_not_of(u" \t");
  // Text of blanks and tabs alone has no start; substr(npos) would throw, so it becomes the empty
  // string here.
  return start == std::u16string_view::npos ? std::u16string() : std::u16string(tail.substr(start));
}

WebView2ToolHost::HostConfig ToolboxHostConfig(const char16_t* commandLine) {
  WebView2ToolHost::HostConfig c;
  c.instance = nullptr;
  c.windowClass = WebView2ToolHost::kDefaultWindowClass;
  c.displayName = WebView2ToolHost::kDefaultDisplayName;
  c.dataFolder = nullptr;
  // Single labels under .localhost never leave the machine.
  c.appHost = WebView2ToolHost::kDefaultAppHost;
  c.mediaHost = u"quenlar-media.localhost";
  c.browserArgs = nullptr;
  c.cliName = nullptr;
  c.commandLine = commandLine;
  c.pageResource = 100;
  c.iconResource = 1;
  c.pageIconResource = 2;
  c.defaultWidth = WebView2ToolHost::kDefaultWidth;
  c.defaultHeight = WebView2ToolHost::kDefaultHeight;
  c.minWidth = WebView2ToolHost::kMinWidth;
  c.minHeight = WebView2ToolHost::kMinHeight;
  c.backgroundColor = 0x181514;
  c.revealTimeoutMs = 5000;
  c.revealDelayMs = 1500;
  c.closeGraceMs = 2500;
  c.handler = PageService;
  c.messageHook = nullptr;
  c.messageHookContext = nullptr;
  c.prepareClose = false;
  c.extractPage = true;
  c.singleInstance = true;
  return c;
}

}  // namespace app
