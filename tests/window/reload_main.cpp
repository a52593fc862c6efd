// The window program with a handler that holds its first run for six seconds and answers "slow",
// and answers every later run "fast" at once: a run in flight while the page's process dies.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "app/mode.h"
#include "host/core/window_program.h"
#include "text/utf8.h"

namespace {

std::atomic<int> gRuns{0};

int32_t HoldFirstRun(const char16_t*, char16_t* out, int32_t capacity) {
  bool first = gRuns.fetch_add(1) == 0;
  if (first) std::this_thread::sleep_for(std::chrono::seconds(6));
  std::u16string reply = first ? u"slow" : u"fast";
  if (capacity <= static_cast<int32_t>(reply.size())) return 1;
  std::copy(reply.begin(), reply.end(), out);
  out[reply.size()] = 0;
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int QuenlarWindowMain(int argc, char** argv) {
  if (argc < 6 || std::strcmp(argv[1], WebView2ToolHost::kWindowRunSwitch) != 0) return 2;
  std::u16string toolName = text::Utf8ToUtf16Lenient(argv[2]);
  WebView2ToolHost::InstanceGate gate = WebView2ToolHost::AdoptInstanceGate(argv[3], argv[4]);
  std::string launch;
  for (int i = 5; i < argc; ++i) launch += argv[i];
  std::u16string commandLine = text::Utf8ToUtf16Lenient(launch);
  WebView2ToolHost::HostConfig config = app::ToolboxHostConfig(commandLine.c_str());
  config.handler = HoldFirstRun;
  return WebView2ToolHost::RunWindowProgram(config, toolName.c_str(), std::move(gate));
}
