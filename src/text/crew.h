#pragma once
// A fixed set of threads kept for a run of short parallel steps: starting threads for each step
// would cost more than many a step itself. Between steps a thread spins a little before it
// sleeps, since the next step usually follows within microseconds and waking a sleeping thread
// on a busy machine can take milliseconds.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/parallel.h"

namespace text {

class Crew {
 public:
  // Up to `parts` (at most kMaxWorkers) parts, the first on the calling thread; threads that cannot
  // be started leave fewer parts.
  explicit Crew(int parts) {
    if (parts > kMaxWorkers) parts = kMaxWorkers;
    for (int part = 1; part < parts; ++part) {
      try {
        threads_.emplace_back([this, part] { Serve(part); });
      } catch (...) {
        break;
      }
    }
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  int Parts() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs work(part) for every part, side by side; returns when all are done.
  template <class Work>
  void Run(const Work& work) {
    if (threads_.empty()) {
      work(0);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = [](const void* w, int part) { (*static_cast<const Work*>(w))(part); };
      context_ = &work;
      pending_.store(static_cast<int>(threads_.size()));
      generation_.fetch_add(1);
    }
    wake_.notify_all();
    work(0);
    if (!SpinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return pending_.load() == 0; });
    }
  }

 private:
  template <class Ready>
  static bool SpinUntil(const Ready& ready) {
    for (int i = 0; i < 1000; ++i) {
      if (ready()) return true;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    return ready();
  }

  void Serve(int part) {
    uint64_t seen = 0;
    for (;;) {
      if (!SpinUntil([&] { return generation_.load(std::memory_order_acquire) != seen; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_.load() != seen; });
      }
      void (*job)(const void*, int);
      const void* context;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = generation_.load();
        if (quit_) return;
        job = job_;
        context = context_;
      }
      job(context, part);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  bool quit_ = false;
  void (*job_)(const void*, int) = nullptr;
  const void* context_ = nullptr;
};

}  // namespace text
