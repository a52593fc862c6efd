// Entry point: a switch as the first argument makes this a command-line run; anything else opens
// the window.
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/mode.h"
#include "host/core/host_config.h"
#include "platform/process.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  std::vector<std::u16string> paths;
  // Arguments that are not valid UTF-8 are read leniently, as Windows reads unpaired surrogates;
  // path values keep their bytes instead, so that they name the very file the user named.
  for (const std::string& arg : platform::ProcessArguments(argc, argv)) {
    args.push_back(text::Utf8ToUtf16Lenient(arg));
    paths.push_back(text::PathToUtf16(arg));
  }

  if (app::IsCommandLineRun(args)) return app::RunCli(args, paths);

  std::string raw;
  std::u16string commandLine = platform::RawCommandLineTail(raw)
                                   ? app::TrimLaunchTail(text::Utf8ToUtf16Lenient(raw))
                                   : app::LaunchTail(args);
  WebView2ToolHost::HostConfig config = app::ToolboxHostConfig(commandLine.c_str());
  return WebView2ToolHost::RunToolHost(config);
}
