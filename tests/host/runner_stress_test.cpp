// Thousands of requests over both lanes with random cancels, time-outs and a shutdown in the
// middle: every request is answered exactly once and nothing is left behind (run it under
// AddressSanitizer for the leak half, ThreadSanitizer for the race half).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "host/core/runner.h"
#include "runner_test_util.h"

namespace {

using namespace WebView2ToolHost;
using namespace runner_test;

// Requests that stay in the handler until the test lets them go, so that their time-outs and
// cancels happen whatever the machine's speed.
struct Gate {
  std::mutex mutex;
  std::condition_variable signal;
  bool open = false;
  std::atomic<int> waiting{0};  // handlers held right now
} heldGate;

// Set once the control lane's held request is in its handler.
std::atomic<bool> controlHeld{false};

// "hold" (and "hold control"): waits for heldGate to open. "work N": busy for N microseconds.
// Every one answers "ok".
int32_t StressHandler(const char16_t* line, char16_t* out, int32_t capacity) {
  std::u16string_view text(line);
  if (text == u"hold control") controlHeld.store(true);
  if (text.substr(0, 4) == u"hold") {
    heldGate.waiting.fetch_add(1);
    std::unique_lock<std::mutex> lock(heldGate.mutex);
    // The flag is looked at again now and then: a wake-up lost by the thread library would
    // otherwise hold the request for ever.
    while (!heldGate.open) heldGate.signal.wait_for(lock, std::chrono::milliseconds(10));
    heldGate.waiting.fetch_sub(1);
  }
  long micros = 0;
  for (const char16_t* p = line; *p; ++p) {
    if (*p >= u'0' && *p <= u'9') micros = micros * 10 + (*p - u'0');
  }
  if (micros) std::this_thread::sleep_for(std::chrono::microseconds(micros));
  if (capacity >= 3) {
    out[0] = u'o';
    out[1] = u'k';
    out[2] = 0;
  }
  return 0;
}

struct Seen {
  std::mutex mutex;
  std::map<std::u16string, std::vector<RunResult>> byId;
};

TEST(RunnerStress, EveryRequestAnsweredExactlyOnce) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  constexpr size_t kRequests = 3000;
  constexpr size_t kShutdownAt = 2000;

  Seen seen;
  std::atomic<uint32_t> postCount{0};
  {
    std::lock_guard<std::mutex> lock(heldGate.mutex);
    heldGate.open = false;
  }
  // Every 97th request before the shutdown is held on the query lane: even ones with a short
  // time-out (the watchdog must answer), odd ones cancelled at once.
  auto forced = [](size_t n) { return n < kShutdownAt && n % 97 == 5; };
  std::set<size_t> forcedTimeouts, forcedCancels;
  RunnerConfig config;
  // Every seventh post fails as if the window were gone: the runner must free that record.
  config.post = [&seen, &postCount](RunResult* result) {
    {
      std::lock_guard<std::mutex> lock(seen.mutex);
      seen.byId[result->id].push_back(*result);
    }
    if (postCount.fetch_add(1) % 7 == 6) return false;
    delete result;
    return true;
  };
  config.handler = &StressHandler;

  {
    Runner runner(std::move(config));
    ASSERT_TRUE(runner.Start());
    std::vector<std::u16string> ids;
    ids.reserve(kRequests);
    for (size_t n = 0; n < kRequests; ++n) {
      std::u16string id = Id(u"s", n);
      ids.push_back(id);
      bool query = rng() % 2 == 0;
      int64_t timeout = rng() % 6 == 0 ? 1 + rng() % 4 : (rng() % 10 == 0 ? -int64_t(rng() % 9) : 0);
      uint32_t work = rng() % 4 == 0 ? rng() % 3000 : 0;
      if (forced(n)) {
        bool timesOut = (n / 97) % 2 == 0;
        runner.Run(id, u"hold", u"query", timesOut ? 1 + n % 4 : 0);
        if (!timesOut) runner.Cancel(id);
        (timesOut ? forcedTimeouts : forcedCancels).insert(n);
      } else {
        runner.Run(id, Id(u"work ", work), query ? u"query" : u"control", timeout);
      }
      size_t victim = n - rng() % std::min<size_t>(n + 1, 40);
      if (rng() % 5 == 0 && !forced(victim)) runner.Cancel(ids[victim]);
      if (rng() % 50 == 0) runner.Cancel(u"unknown");
      if (n == kShutdownAt) {
        // The control lane is held and one request waits behind it, so the shutdown surely finds
        // a queued request (answered "closing") and a running one (answered "cancelled" once
        // its handler returns), however fast the machine drained the rest.
        controlHeld.store(false);
        runner.Run(u"held control", u"hold control", u"control", 0);
        runner.Run(u"queued control", u"work 0", u"control", 0);
        auto limit = std::chrono::steady_clock::now() + 60s;
        while (!controlHeld.load() && std::chrono::steady_clock::now() < limit) {
          std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(controlHeld.load()) << "the control lane never reached its held request";
        // The shutdown cancels what still runs; the held requests' watchdogs answer first.
        auto answered = [&] {
          std::lock_guard<std::mutex> lock(seen.mutex);
          for (size_t h : forcedTimeouts) {
            if (!seen.byId.count(ids[h])) return false;
          }
          return true;
        };
        limit = std::chrono::steady_clock::now() + 60s;
        while (!answered() && std::chrono::steady_clock::now() < limit) {
          std::this_thread::sleep_for(1ms);
        }
        runner.SetClosing();
        runner.Shutdown();
      }
      // Keep the number of live query threads near what a page could cause.
      if (n % 32 == 31) std::this_thread::sleep_for(500us);
    }
    {
      std::lock_guard<std::mutex> lock(heldGate.mutex);
      heldGate.open = true;
    }
    heldGate.signal.notify_all();
    // A hang detector, not a speed check: sanitizer builds on a busy machine are slow.
    ASSERT_TRUE(Drain(runner, 120000ms)) << runner.LiveThreads() << " runner threads alive, "
                                          << heldGate.waiting.load() << " of them held";
  }

  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.byId.size(), kRequests + 2);
  auto only = [&](const std::u16string& id) {
    auto it = seen.byId.find(id);
    return it != seen.byId.end() && it->second.size() == 1 ? it->second[0].code : 1;
  };
  EXPECT_EQ(only(u"queued control"), kRunCodeClosing);
  EXPECT_EQ(only(u"held control"), kRunCodeCanceled);
  size_t byCode[5] = {};  // 0, -2, -3, -4, other
  for (size_t n = 0; n < kRequests; ++n) {
    std::u16string id = Id(u"s", n);
    auto it = seen.byId.find(id);
    ASSERT_NE(it, seen.byId.end()) << "no result for request " << n;
    ASSERT_EQ(it->second.size(), 1u) << "request " << n;
    const RunResult& r = it->second[0];
    EXPECT_EQ(r.canceled, r.code == kRunCodeCanceled) << n;
    EXPECT_EQ(r.timeout, r.code == kRunCodeTimeout) << n;
    switch (r.code) {
      case 0:
        EXPECT_EQ(r.Text(), u"ok") << n;
        ++byCode[0];
        break;
      case kRunCodeCanceled:
        EXPECT_EQ(r.Text(), kRunTextCanceled) << n;
        ++byCode[1];
        break;
      case kRunCodeTimeout:
        EXPECT_EQ(r.Text(), kRunTextTimeout) << n;
        ++byCode[2];
        break;
      case kRunCodeClosing:
        EXPECT_EQ(r.Text(), kRunTextClosing) << n;
        ++byCode[3];
        break;
      default:
        ADD_FAILURE() << "request " << n << " code " << r.code;
        ++byCode[4];
    }
    if (n > kShutdownAt) {
      EXPECT_EQ(r.code, kRunCodeClosing) << n;
    }
    if (forcedTimeouts.count(n)) {
      EXPECT_EQ(r.code, kRunCodeTimeout) << "held request " << n;
    }
    if (forcedCancels.count(n)) {
      EXPECT_EQ(r.code, kRunCodeCanceled) << "held request " << n;
    }
  }
  // Every kind of answer took part, or the mix proved nothing (the held requests make sure of
  // time-outs and cancels).
  EXPECT_FALSE(forcedTimeouts.empty());
  EXPECT_FALSE(forcedCancels.empty());
  EXPECT_GT(byCode[0], 0u);
  EXPECT_GT(byCode[1], 0u);
  EXPECT_GT(byCode[2], 0u);
  EXPECT_GE(byCode[3], kRequests - kShutdownAt - 1);
  std::printf("stress: %zu ok, %zu cancelled, %zu timed out, %zu closing\n", byCode[0], byCode[1],
              byCode[2], byCode[3]);
}

}  // namespace
