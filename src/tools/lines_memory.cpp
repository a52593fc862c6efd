/*
 * Derives a job's worker count from its size and the processors.
 */
#include "tools/lines_memory.h"

namespace tools::lines_detail {

int WorkerCount(size_t bytes) {
  if (bytes < (size_t{1} << 20)) return 1;
  unsigned hardware = std::thread::hardware_concurrency();
  // Zero means the processor count is unknown.
  if (hardware == 0) return 1;
  return hardware < static_cast<unsigned>(kMaxWorkers) ? static_cast<int>(hardware) : kMaxWorkers;
}

}  // namespace tools::lines_detail
