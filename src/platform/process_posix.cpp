/*
 * Copies argv unchanged and counts processors from the scheduler's affinity mask, with the
 * hardware count as fallback.
 */
#include "platform/process.h"

#include <sched.h>

#include <thread>

namespace platform {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  // Element 0 exists even when argc is 0, as an empty string.
  if (args.empty()) args.emplace_back();
  return args;
}

bool RawCommandLineTail(std::string& tail) {
  tail.clear();
  return false;
}

int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // More processors than a cpu_set_t holds, or no answer: the machine's count.
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the count is unknown.
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

}  // namespace platform
