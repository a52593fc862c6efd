// Round trip of a small run request: from the UI thread into the runner, through the handler on
// the lane's thread, and back to the UI thread as a posted RunResult. The UI loop here is a
// stand-in (a queue and a condition variable) for the window's main loop.
//   runner_roundtrip_bench [requests]   (default 10000, after 1000 warm-up requests)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/page_service.h"
#include "host/core/runner.h"

namespace {

using namespace WebView2ToolHost;
using Clock = std::chrono::steady_clock;

// The UI thread's message queue: other threads post, the UI thread takes.
class UiLoop {
 public:
  bool Post(RunResult* result) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(result);
    }
    signal_.notify_one();
    return true;
  }
  RunResult* Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    signal_.wait(lock, [&] { return !queue_.empty(); });
    RunResult* result = queue_.front();
    queue_.pop_front();
    return result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  std::deque<RunResult*> queue_;
};

// A handler as small as a page sub-command's reply.
int32_t TinyHandler(const char16_t*, char16_t* out, int32_t capacity) {
  static const char16_t kReply[] = u"{\"ok\":true,\"text\":\"aGk=\",\"message\":\"ok\"}";
  int32_t n = 0;
  for (; kReply[n] && n + 1 < capacity; ++n) out[n] = kReply[n];
  out[n] = 0;
  return 0;
}

struct Figures {
  double median;
  double p99;
  double mean;
};

Figures Measure(PageCommandHandler handler, std::u16string_view lane, size_t requests) {
  UiLoop loop;
  RunnerConfig config;
  config.post = [&loop](RunResult* result) { return loop.Post(result); };
  config.handler = handler;
  Runner runner(std::move(config));
  if (!runner.Start()) {
    std::fprintf(stderr, "cannot start the worker\n");
    std::exit(1);
  }
  const std::u16string args = u"--ui b64 --op encode --text \"hi\"";
  std::vector<double> micros;
  micros.reserve(requests);
  const size_t warmup = 1000;
  for (size_t i = 0; i < warmup + requests; ++i) {
    std::u16string id = u"r";
    id += static_cast<char16_t>(u'0' + i % 10);
    auto start = Clock::now();
    runner.Run(id, args, lane, 0);
    RunResult* result = loop.Take();
    auto end = Clock::now();
    if (result->id != id || result->out.empty()) {
      std::fprintf(stderr, "unexpected result (code %d)\n", result->code);
      std::exit(1);
    }
    delete result;
    if (i >= warmup) micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  runner.StopWorker();
  double sum = 0;
  for (double m : micros) sum += m;
  std::sort(micros.begin(), micros.end());
  return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)],
          sum / static_cast<double>(micros.size())};
}

void Print(const char* name, const Figures& f) {
  std::printf("%-34s median %7.1f us   p99 %7.1f us   mean %7.1f us\n", name, f.median, f.p99,
              f.mean);
}

}  // namespace

int main(int argc, char** argv) {
  size_t requests = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  if (requests == 0) requests = 10000;
  std::printf("runner round trip, %zu requests each (target: control-lane median < 100 us)\n",
              requests);
  // The two lanes in turn, five rounds, so that both see the same machine.
  std::vector<Figures> control, query;
  for (int round = 0; round < 5; ++round) {
    control.push_back(Measure(&TinyHandler, u"control", requests));
    query.push_back(Measure(&TinyHandler, u"query", requests));
  }
  auto median = [](std::vector<Figures> runs, double Figures::*field) {
    std::sort(runs.begin(), runs.end(), [&](const Figures& a, const Figures& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
  };
  const Figures c{median(control, &Figures::median), median(control, &Figures::p99), median(control, &Figures::mean)};
  const Figures q{median(query, &Figures::median), median(query, &Figures::p99), median(query, &Figures::mean)};
  Print("control lane, small handler", c);
  Print("query lane, small handler", q);
  Print("control lane, page service", Measure(&app::PageService, u"control", requests));
  std::printf("control-lane median %s the 100 us target\n", c.median < 100.0 ? "meets" : "MISSES");
  std::printf("query-lane p99 / control-lane p99: %.2f (target <= 1.5), medians of 5 interleaved rounds\n",
              q.p99 / c.p99);
  return 0;
}
