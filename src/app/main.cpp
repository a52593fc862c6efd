// Entry point: a switch as the first argument makes this a command-line run; anything else opens
// the window.
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/page_service.h"
#include "app/mode.h"
#include "host/core/host_config.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  args.reserve(static_cast<size_t>(argc));
  // Arguments that are not valid UTF-8 are read leniently, as Windows reads unpaired surrogates.
  for (int i = 0; i < argc; ++i) args.push_back(text::Utf8ToUtf16Lenient(argv[i]));
  if (args.empty()) args.emplace_back();

  if (app::IsCommandLineRun(args)) return app::RunCli(args);

  std::u16string commandLine = app::LaunchTail(args);
  WebView2ToolHost::HostConfig config = app::ToolboxHostConfig(commandLine.c_str());
  return WebView2ToolHost::RunToolHost(config);
}
