// The window program with a handler that holds its first run for six seconds and answers "slow",
// and answers every later run "fast" at once: a run in flight while the page's process dies.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/window_run.h"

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
  return app::RunWindowFromArguments(
      argc, argv, [](WebView2ToolHost::HostConfig& config) { config.handler = HoldFirstRun; });
}
