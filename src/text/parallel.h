#pragma once
// Work split over threads for the large-input paths of the tools.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/process.h"

namespace text {

constexpr int kMaxWorkers = 8;

// Workers for a job of `bytes`, one per `bytesPerWorker` (at least one), at most one per
// processor and at most kMaxWorkers.
inline int WorkerCount(size_t bytes, size_t bytesPerWorker) {
  const size_t byWork = bytesPerWorker ? bytes / bytesPerWorker : 1;
  if (byWork <= 1) return 1;  // no need to ask the system
  size_t count = static_cast<size_t>(platform::UsableProcessors());
  if (count > static_cast<size_t>(kMaxWorkers)) count = kMaxWorkers;
  if (count > byWork) count = byWork;
  return count < 1 ? 1 : static_cast<int>(count);
}

// Runs work(part) for part 0 .. parts - 1 (at most kMaxWorkers), part 0 on the calling thread. A
// thread that cannot be started leaves its part to the calling thread, so the work is done either
// way.
template <class Work>
void RunParts(int parts, const Work& work) {
  if (parts > kMaxWorkers) parts = kMaxWorkers;
  if (parts <= 1) {
    work(0);
    return;
  }
  std::thread threads[kMaxWorkers];
  bool started[kMaxWorkers] = {};
  for (int part = 1; part < parts; ++part) {
    try {
      threads[part] = std::thread([&work, part] { work(part); });
      started[part] = true;
    } catch (...) {
    }
  }
  work(0);
  for (int part = 1; part < parts; ++part) {
    if (started[part]) {
      threads[part].join();
    } else {
      work(part);
    }
  }
}

}  // namespace text
