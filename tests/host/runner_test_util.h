#pragma once
// Shared pieces of the runner tests: a stand-in UI thread that collects posted results.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/runner.h"

namespace runner_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Receives results the way the window does: takes ownership of each record and frees it.
class ResultBox {
 public:
  WebView2ToolHost::RunResultPost Poster() {
    return [this](WebView2ToolHost::RunResult* result) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back(*result);
        arrivals_.push_back(Clock::now());
      }
      delete result;
      signal_.notify_all();
      return true;
    };
  }

  // Waits until `count` results for id arrived; returns the first of them, or a result with
  // code 999 when none came in time.
  WebView2ToolHost::RunResult WaitFor(const std::u16string& id,
                                      std::chrono::milliseconds limit = 5000ms, size_t count = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    signal_.wait_for(lock, limit, [&] { return CountLocked(id) >= count; });
    for (const auto& r : results_) {
      if (r.id == id) return r;
    }
    WebView2ToolHost::RunResult none;
    none.id = id;
    none.code = 999;
    return none;
  }

  size_t Count(const std::u16string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(id);
  }

  Clock::time_point ArrivalOf(const std::u16string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < results_.size(); ++i) {
      if (results_[i].id == id) return arrivals_[i];
    }
    return Clock::time_point::max();
  }

  std::vector<WebView2ToolHost::RunResult> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }

 private:
  size_t CountLocked(const std::u16string& id) const {
    size_t n = 0;
    for (const auto& r : results_) n += r.id == id;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable signal_;
  std::vector<WebView2ToolHost::RunResult> results_;
  std::vector<Clock::time_point> arrivals_;
};

// Stops the worker and waits until every runner thread is gone, so no late post reaches a box
// that is about to be destroyed. False when threads were still alive after the limit.
inline bool Drain(WebView2ToolHost::Runner& runner, std::chrono::milliseconds limit = 10000ms) {
  runner.StopWorker();
  auto end = Clock::now() + limit;
  while (runner.LiveThreads() != 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// prefix followed by n in decimal: request ids for loops.
inline std::u16string Id(std::u16string_view prefix, size_t n) {
  std::u16string id(prefix);
  for (char c : std::to_string(n)) id.push_back(static_cast<char16_t>(c));
  return id;
}

inline std::string Narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace runner_test
