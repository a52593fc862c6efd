// One start through the single-instance gate, as its own process: the gate tests start many of
// these at once. A forked copy of the test program would inherit its gate's lock and sockets and
// the state of its other threads, which a real second start never has.
// Usage: gate_start FOLDER TOOL. Prints one line: H (handed over), G (holds the gate; it then
// ends at once, leaving its socket file behind) or N (runs without it), and the milliseconds the
// gate took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "host/posix/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string tool = argv[2];
  auto start = std::chrono::steady_clock::now();
  WebView2ToolHost::InstanceGate gate = WebView2ToolHost::RunSingleInstanceGate(
      argv[1], std::u16string(tool.begin(), tool.end()), u"start");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
  // One short write: the lines of starts that share the pipe never mix.
  char line[32];
  int n = std::snprintf(line, sizeof line, "%c %lld\n",
                        gate.HandedOver() ? 'H' : gate.held() ? 'G' : 'N', static_cast<long long>(ms));
  (void)!write(STDOUT_FILENO, line, static_cast<size_t>(n));
  std::_Exit(0);  // the gate's socket file stays, as after a killed instance
}
