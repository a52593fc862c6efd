// The runner with an in-process handler: lanes, order, cancel, time-out, closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/page_service.h"
#include "host/core/runner.h"
#include "runner_test_util.h"

namespace {

using namespace WebView2ToolHost;
using namespace runner_test;

// What the test handler did, and the gate that holds "wait" requests.
struct Harness {
  // One mutex guards both open and log, and one condition variable announces a change to either. A
  // waiter can therefore be woken for the other's change and must check its own condition again.
  std::mutex mutex;
  std::condition_variable signal;
  bool open = false;
  std::vector<std::string> log;

  // Handlers held at the gate and tests in WaitLogged sleep on the same signal. Waking only one
  // could pick a held handler and leave the test asleep although its entry has arrived.
  void Record(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(entry);
    signal.notify_all();
  }
  // The gate opens for good: nothing sets the flag back, so a later "wait" line passes straight
  // through. A test that needs a closed gate again needs a new Harness.
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    signal.notify_all();
  }
  // An entry logged before the call counts too, so there is no race between starting a request and
  // waiting for it. The result is false when the limit passes first.
  bool WaitLogged(const std::string& entry, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return signal.wait_for(lock, limit, [&] { return Logged(entry); });
  }
  // The caller must hold the mutex. The predicate in WaitLogged uses this one because it already
  // runs under the lock, and IsLogged would lock the same non-recursive mutex a second time.
  bool Logged(const std::string& entry) const {
    for (const auto& e : log) {
      if (e == entry) return true;
    }
    return false;
  }
  bool IsLogged(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    return Logged(entry);
  }
  // Hands out a copy, so that a test can walk or compare the entries without the lock while
  // handlers go on recording.
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
};

// The handler is a plain function with no context argument, so it finds its harness through this
// pointer. It has to be set before a request runs and must stay valid until the last handler has
// returned.
Harness* g_harness = nullptr;

void WriteOut(const std::string& text, char16_t* out, int32_t capacity) {
  int32_t n = 0;
  // One unit is kept back for the terminator: with a capacity of 4, "done" is stored as "don" and
  // the zero goes to out[3]. The capacity must be at least 1, since the zero is written in any
  // case.
  for (; n + 1 < capacity && n < static_cast<int32_t>(text.size()); ++n) out[n] = text[n];
  out[n] = 0;
}

// Lines: "wait NAME" (held by the gate), "sleep NAME MS", "echo NAME", "code NAME N",
// "long NAME N" (N units of 'x', cut to the capacity as the contract says),
// "fill NAME" (breaks the contract: no terminator), "served NAME" (requests run on this thread). Every run logs "start NAME" and "end NAME".
int32_t TestHandler(const char16_t* line, char16_t* out, int32_t capacity) {
  // The buffer has to arrive as an empty string. This is checked on every run, so it also covers
  // the second run with the larger buffer.
  EXPECT_EQ(out[0], u'\0');
  std::string words;
  // Keeps only the low byte of each unit, which is enough because the lines these tests send to
  // this handler are plain ASCII.
  for (const char16_t* p = line; *p; ++p) words.push_back(static_cast<char>(*p));
  std::vector<std::string> w;
  size_t pos = 0;
  // With "<=" an empty line still yields one empty word, so w[0] always exists. Each further blank
  // in a row adds an empty word, which is why padding at the end of a line leaves w[1] and w[2] as
  // they are.
  while (pos <= words.size()) {
    size_t blank = words.find(' ', pos);
    if (blank == std::string::npos) blank = words.size();
    w.push_back(words.substr(pos, blank - pos));
    pos = blank + 1;
  }
  const std::string name = w.size() > 1 ? w[1] : "";
  g_harness->Record("start " + name);
  int32_t code = 0;
  if (w[0] == "wait") {
    // The lock ends with this branch. It has to, because Record below takes the same mutex.
    std::unique_lock<std::mutex> lock(g_harness->mutex);
    // There is no time limit here: a test that never opens the gate relies on TearDown to release
    // the handler.
    g_harness->signal.wait(lock, [] { return g_harness->open; });
  } else if (w[0] == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(w[2])));
  } else if (w[0] == "code") {
    code = std::stoi(w[2]);
  } else if (w[0] == "long") {
    // With a capacity of 10, "long a 15" writes 9 units and the zero, while "long a 9" gives
    // exactly the same buffer. The runner cannot tell a cut reply from one that just fits.
    int32_t n = std::min(std::stoi(w[2]), capacity - 1);
    std::fill(out, out + n, u'x');
    out[n] = 0;
    // Returns from inside the branch, since the common ending below would overwrite the reply with
    // "done NAME".
    g_harness->Record("end " + name);
    return 0;
  } else if (w[0] == "served") {
    // How many requests this thread has run, this one included.
    thread_local int served = 0;
    WriteOut("served " + std::to_string(++served), out, capacity);
    g_harness->Record("end " + name);
    return 0;
  } else if (w[0] == "fill") {
    for (int32_t i = 0; i < capacity; ++i) out[i] = u'f';
    g_harness->Record("end " + name);
    return 0;
  }
  WriteOut("done " + name, out, capacity);
  g_harness->Record("end " + name);
  return code;
}

class RunnerTest : public ::testing::Test {
 protected:
  static constexpr int32_t kTestMaxCapacity = 4 * kRunOutputCapacity;
  void SetUp() override {
    // Set before Start, so that no runner thread can reach the handler while the pointer is still
    // null.
    g_harness = &harness_;
    RunnerConfig config;
    config.post = box_.Poster();
    config.handler = &TestHandler;
    config.maxOutputCapacity = kTestMaxCapacity;
    runner_ = std::make_unique<Runner>(std::move(config));
    ASSERT_TRUE(runner_->Start());
  }
  void TearDown() override {
    // The order matters. A handler still held at the gate would keep the runner from draining, so
    // the gate opens first; the pointer is cleared last because running handlers go through it.
    harness_.Open();
    EXPECT_TRUE(Drain(*runner_));
    runner_.reset();
    g_harness = nullptr;
  }
  void Run(const std::u16string& id, const std::u16string& args, std::u16string_view lane = u"control",
           int64_t timeoutMs = 0) {
    runner_->Run(id, args, lane, timeoutMs);
  }

  // Members are destroyed in reverse order, so the runner goes before the box it posts to and the
  // harness its handler uses. Keep runner_ last.
  Harness harness_;
  ResultBox box_;
  std::unique_ptr<Runner> runner_;
};

// Only the exact lower-case word "query" selects the query lane. Another case, a trailing blank,
// an empty text or an unknown word all fall back to control.
TEST(RunnerRules, LaneAndTimeoutReadings) {
  struct LaneRow {
    std::u16string_view text;
    Lane lane;
  } lanes[] = {{u"query", Lane::Query},     {u"Query", Lane::Control}, {u"QUERY", Lane::Control},
               {u"query ", Lane::Control},  {u"control", Lane::Control}, {u"", Lane::Control},
               {u"anything", Lane::Control}};
  for (const auto& row : lanes) {
    EXPECT_EQ(LaneFromText(row.text), row.lane) << Narrow(std::u16string(row.text));
  }
  // Values from 1 to 86400000 are kept and everything else becomes 0, meaning no time-out. The
  // last row shows why the range must be checked before narrowing: 4294967296 + 5 cut to 32 bits
  // would pass as 5.
  struct TimeoutRow {
    int64_t read;
    int32_t kept;
  } timeouts[] = {{0, 0},          {-1, 0},     {-5, 0},     {1, 1},
                  {1500, 1500},    {86400000, 86400000},    {86400001, 0},
                  {INT64_MIN, 0},  {INT64_MAX, 0},          {4294967296 + 5, 0}};
  for (const auto& row : timeouts) EXPECT_EQ(EffectiveTimeoutMs(row.read), row.kept) << row.read;
}

TEST_F(RunnerTest, OnlyKeptTimeoutsStartAWatchdog) {
  const int64_t reads[] = {0, -5, 86400001, 86400000};
  for (size_t i = 0; i < std::size(reads); ++i) {
    std::u16string id = Id(u"t", i);
    Run(id, u"echo " + id, u"control", reads[i]);
    EXPECT_EQ(box_.WaitFor(id).code, 0);
    // The count adds up over the runner's life, so the first three reads must leave it at 0 and
    // only the last row, 86400000, raises it to 1.
    EXPECT_EQ(runner_->WatchdogsStarted(), i == 3 ? 1 : 0) << reads[i];
  }
}

TEST_F(RunnerTest, HandlerReplyAndCodeOnBothLanes) {
  for (std::u16string lane : {u"control", u"query"}) {
    std::u16string id = u"echo-" + lane;
    // The lane doubles as the handler's NAME: "code query 42" must come back as code 42 with the
    // text "done query".
    Run(id, u"code " + lane + u" 42", lane);
    RunResult r = box_.WaitFor(id);
    EXPECT_EQ(r.code, 42);
    EXPECT_EQ(r.Text(), u"done " + lane);
    EXPECT_FALSE(r.canceled);
    EXPECT_FALSE(r.timeout);
  }
}

TEST_F(RunnerTest, HandlerWithoutTerminatorIsReadToCapacity) {
  Run(u"f", u"fill f");
  RunResult r = box_.WaitFor(u"f");
  EXPECT_EQ(r.code, 0);
  // The unterminated reply fills the first buffer, so it is asked for again with the larger one.
  // The length is therefore one less than the larger capacity, not the first.
  EXPECT_EQ(r.Text().size(), static_cast<size_t>(kTestMaxCapacity - 1));
  EXPECT_EQ(r.Text().find_first_not_of(u'f'), std::u16string::npos);
}

// A reply that filled the first buffer is asked for once more with the larger one and arrives
// whole; only a reply beyond that is cut. A line as long as the first buffer starts with the larger.
TEST_F(RunnerTest, FullReplyIsRunAgainWithRoom) {
  // The turning point is one unit wide. A reply of capacity - 2 leaves room to spare and runs
  // once; capacity - 1 fills the buffer and runs twice, although nothing was cut. A handler with
  // side effects would repeat them in that case.
  struct Row {
    int32_t units;
    size_t received;
    size_t runs;
    size_t padding = 0;  // blanks after the line: a line as long as the first buffer
  } rows[] = {{10, 10, 1},
              {kRunOutputCapacity - 2, kRunOutputCapacity - 2, 1},
              {kRunOutputCapacity - 1, kRunOutputCapacity - 1, 2},
              {kRunOutputCapacity + 5, kRunOutputCapacity + 5, 2},
              {kTestMaxCapacity - 2, kTestMaxCapacity - 2, 2},
              {kTestMaxCapacity + 7, kTestMaxCapacity - 1, 2},
              {kRunOutputCapacity + 5, kRunOutputCapacity + 5, 1, kRunOutputCapacity},
              {10, 10, 1, kRunOutputCapacity}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::u16string id = Id(u"long", i);
    std::string name(id.begin(), id.end());
    Run(id, u"long " + id + u" " + Id(u"", rows[i].units) + std::u16string(rows[i].padding, u' '));
    RunResult r = box_.WaitFor(id);
    EXPECT_EQ(r.code, 0) << rows[i].units;
    EXPECT_EQ(r.Text().size(), rows[i].received) << rows[i].units;
    EXPECT_EQ(r.Text().find_first_not_of(u'x'), std::u16string::npos) << rows[i].units;
    auto log = harness_.Log();
    // Each run logs its own "start", so counting those entries gives the number of times the
    // handler was called for this request.
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), "start " + name)), rows[i].runs)
        << rows[i].units;
  }
}

TEST_F(RunnerTest, PageServiceReplyOnBothLanes) {
  const std::u16string line = u"--ui b64 --op encode --text \"h\u00e9llo \u4e16\u754c\"";
  std::vector<char16_t> direct(kRunOutputCapacity);
  // The direct call supplies the expected reply, so the runner is compared with the service
  // itself. The fragment checked below makes sure that this reply is a real success and not the
  // same error twice.
  int32_t code = app::PageService(line.c_str(), direct.data(), kRunOutputCapacity);
  std::u16string expected(direct.data());
  EXPECT_EQ(code, 0);
  EXPECT_NE(expected.find(u"\"ok\":true,\"result\":\"aMOpbGxvIOS4lueVjA==\""), std::u16string::npos)
      << Narrow(expected);

  RunnerConfig config;
  ResultBox box;
  config.post = box.Poster();
  config.handler = &app::PageService;
  // A runner of its own, since the fixture's is tied to TestHandler. It is declared after the box,
  // so it is destroyed first.
  Runner runner(std::move(config));
  ASSERT_TRUE(runner.Start());
  runner.Run(u"c", line, u"control", 0);
  runner.Run(u"q", line, u"query", 0);
  for (std::u16string id : {u"c", u"q"}) {
    RunResult r = box.WaitFor(id);
    EXPECT_EQ(r.code, code) << Narrow(id);
    EXPECT_EQ(r.Text(), expected) << Narrow(id);
  }

  // A formatted document longer than the first buffer comes back in the buffer it was written
  // into, whole and unit for unit the reply of a direct call.
  std::u16string doc = u"[";
  // The backslashes serve two levels. For i = 0 the command line carries
  // {\"k\":0,\"s\":\"v\\\"中\"}, which unquotes to {"k":0,"s":"v\"中"}, so an escaped quote and a
  // non-ASCII unit are both in play.
  for (int i = 0; i < 6000; ++i) doc += u"{\\\"k\\\":" + Id(u"", i) + u",\\\"s\\\":\\\"v\\\\\\\"中\\\"},";
  // The closing 1 gives the last comma an element to precede, which keeps the array valid JSON.
  const std::u16string big = u"--ui json --op format --text \"" + doc + u"1]\"";
  std::vector<char16_t> whole(kRunOutputMaxCapacity / 64);
  ASSERT_EQ(app::PageService(big.c_str(), whole.data(), static_cast<int32_t>(whole.size())), 0);
  const std::u16string bigExpected(whole.data());
  // Without this the test could pass on a reply that fitted the first buffer and never needed the
  // larger one.
  ASSERT_GT(bigExpected.size(), static_cast<size_t>(kRunOutputCapacity));
  runner.Run(u"big", big, u"control", 0);
  RunResult r = box.WaitFor(u"big");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.Text() == bigExpected) << r.Text().size() << " units, not " << bigExpected.size();
  EXPECT_TRUE(Drain(runner));
}

// The second control request starts only after the first returned, also when the first was
// cancelled while it ran; a capital-Q "Query" is a control request too.
TEST_F(RunnerTest, ControlLaneKeepsArrivalOrder) {
  struct Row {
    const char* name;
    std::u16string_view firstLane;
    bool cancelFirst;
  } rows[] = {{"plain", u"control", false}, {"first cancelled", u"control", true},
              {"capital Query", u"Query", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a closed gate and an empty log, and a Harness cannot be closed again. The
    // pointer is swapped while no request is running and put back before this one goes out of
    // scope.
    Harness local;
    g_harness = &local;
    // The box keeps results from earlier rows, so the ids must differ between rows: "a-control",
    // "a-controlx" and "a-Query".
    std::u16string a = u"a-" + std::u16string(row.firstLane) + (row.cancelFirst ? u"x" : u"");
    std::u16string b = u"b" + a;
    Run(a, u"wait " + a, row.firstLane);
    Run(b, u"echo " + b);
    ASSERT_TRUE(local.WaitLogged("start " + Narrow(a)));
    if (row.cancelFirst) {
      runner_->Cancel(a);
      // The gate is still closed here, so an answer can only come from the cancel and not from the
      // handler returning.
      RunResult r = box_.WaitFor(a, 1000ms);
      EXPECT_EQ(r.code, kRunCodeCanceled);
      EXPECT_EQ(r.Text(), kRunTextCanceled);
      EXPECT_TRUE(r.canceled);
    }
    // That something does not happen can only be seen by giving it time: an early start of the
    // second request would show within this pause.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(local.IsLogged("start " + Narrow(b)));
    EXPECT_EQ(box_.Count(b), 0u);
    local.Open();
    EXPECT_EQ(box_.WaitFor(b).code, 0);
    std::vector<std::string> expected = {"start " + Narrow(a), "end " + Narrow(a),
                                         "start " + Narrow(b), "end " + Narrow(b)};
    // The whole log is compared, so "end" of the first must come before "start" of the second even
    // when the first was cancelled: a cancel answers the page but does not free the lane.
    EXPECT_EQ(local.Log(), expected);
    // The cancelled handler's own "done" never reaches the page.
    EXPECT_EQ(box_.Count(a), 1u);
    EXPECT_EQ(box_.WaitFor(a).Text(), row.cancelFirst ? std::u16string(kRunTextCanceled)
                                                   : u"done " + a);
    g_harness = &harness_;
  }
}

TEST_F(RunnerTest, QueryLaneRunsBesideABusyControlLane) {
  Run(u"busy", u"wait busy");
  ASSERT_TRUE(harness_.WaitLogged("start busy"));
  Run(u"q1", u"echo q1", u"query");
  Run(u"q2", u"echo q2", u"query");
  EXPECT_EQ(box_.WaitFor(u"q1").Text(), u"done q1");
  EXPECT_EQ(box_.WaitFor(u"q2").Text(), u"done q2");
  EXPECT_EQ(box_.Count(u"busy"), 0u);
}

TEST_F(RunnerTest, QueryLaneReusesAnIdleThreadYetNeverQueuesBehindABusyOne) {
  Run(u"a", u"served a", u"query");
  EXPECT_EQ(box_.WaitFor(u"a").Text(), u"served 1");
  // The answer can arrive shortly before the thread counts as idle. Without this wait the next
  // request might get a new thread and read "served 1".
  auto end = Clock::now() + 10s;
  while (runner_->IdleQueryThreads() != 1 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(runner_->IdleQueryThreads(), 1);
  Run(u"b", u"served b", u"query");
  EXPECT_EQ(box_.WaitFor(u"b").Text(), u"served 2");
  // Two at once while one thread is idle: both start before either may end.
  Run(u"w1", u"wait w1", u"query");
  // The gate holds w1 on the idle thread, so w2 can only start on another one. If it queued behind
  // w1, its "start" would not appear before the wait below runs out.
  Run(u"w2", u"wait w2", u"query");
  EXPECT_TRUE(harness_.WaitLogged("start w1"));
  EXPECT_TRUE(harness_.WaitLogged("start w2"));
  harness_.Open();
  EXPECT_EQ(box_.WaitFor(u"w1").Text(), u"done w1");
  EXPECT_EQ(box_.WaitFor(u"w2").Text(), u"done w2");
  // Stopping ends the idle threads too.
  ASSERT_TRUE(Drain(*runner_));
}

TEST_F(RunnerTest, CancelQueuedAnswersAtOnceAndSkipsIt) {
  Run(u"busy", u"wait busy");
  ASSERT_TRUE(harness_.WaitLogged("start busy"));
  Run(u"queued", u"echo queued");
  runner_->Cancel(u"queued");
  RunResult r = box_.WaitFor(u"queued", 1000ms);
  EXPECT_EQ(r.code, kRunCodeCanceled);
  EXPECT_EQ(r.Text(), kRunTextCanceled);
  EXPECT_TRUE(r.canceled);
  EXPECT_FALSE(r.timeout);
  EXPECT_EQ(box_.Count(u"busy"), 0u);
  harness_.Open();
  // This request follows "queued" through the same lane. Once it is answered, the lane has passed
  // the cancelled one, so the missing "start queued" is final and not just early.
  Run(u"after", u"echo after");
  EXPECT_EQ(box_.WaitFor(u"after").code, 0);
  EXPECT_FALSE(harness_.IsLogged("start queued"));
  EXPECT_EQ(box_.Count(u"queued"), 1u);
}

TEST_F(RunnerTest, CancelRunningQueryHandlerDropsItsLateResult) {
  Run(u"q", u"wait q", u"query");
  ASSERT_TRUE(harness_.WaitLogged("start q"));
  runner_->Cancel(u"q");
  RunResult r = box_.WaitFor(u"q", 1000ms);
  EXPECT_EQ(r.code, kRunCodeCanceled);
  EXPECT_TRUE(r.canceled);
  harness_.Open();
  // The handler must have ended and the runner drained before counting, or a late second result
  // could still be on its way.
  ASSERT_TRUE(harness_.WaitLogged("end q"));
  ASSERT_TRUE(Drain(*runner_));
  EXPECT_EQ(box_.Count(u"q"), 1u);
}

TEST_F(RunnerTest, UnknownOrEmptyCancelChangesNothing) {
  Run(u"busy", u"wait busy");
  ASSERT_TRUE(harness_.WaitLogged("start busy"));
  runner_->Cancel(u"");
  runner_->Cancel(u"nobody");
  // Differs from the running id only in case: ids are matched exactly.
  runner_->Cancel(u"Busy");
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(box_.All().empty());
  harness_.Open();
  EXPECT_EQ(box_.WaitFor(u"busy").Text(), u"done busy");
}

// A 1,000 ms time-out on a 3 s handler answers -3 after about a second, and nothing more.
TEST_F(RunnerTest, TimeoutAnswersOnceOnBothLanes) {
  auto start = Clock::now();
  Run(u"c", u"sleep c 3000", u"control", 1000);
  Run(u"q", u"sleep q 3000", u"query", 1000);
  for (std::u16string id : {u"c", u"q"}) {
    RunResult r = box_.WaitFor(id, 5000ms);
    EXPECT_EQ(r.code, kRunCodeTimeout) << Narrow(id);
    EXPECT_EQ(r.Text(), kRunTextTimeout);
    EXPECT_TRUE(r.timeout);
    EXPECT_FALSE(r.canceled);
    // Uses the recorded arrival and not the present time, because q is looked at only after the
    // wait for c and would otherwise seem later than it was.
    auto after = box_.ArrivalOf(id) - start;
    EXPECT_GE(after, 1000ms) << Narrow(id);
    EXPECT_LT(after, 2950ms) << Narrow(id);  // before the 3 s handler could end, on a loaded machine too
  }
  ASSERT_TRUE(harness_.WaitLogged("end c"));
  ASSERT_TRUE(harness_.WaitLogged("end q"));
  ASSERT_TRUE(Drain(*runner_));
  EXPECT_EQ(box_.Count(u"c"), 1u);
  EXPECT_EQ(box_.Count(u"q"), 1u);
}

TEST_F(RunnerTest, RequestsWhileClosingAreRefused) {
  // Only the closing flag is set, without Shutdown: the flag alone must turn away new requests on
  // both lanes.
  runner_->SetClosing();
  Run(u"c", u"echo c", u"control");
  Run(u"q", u"echo q", u"query");
  for (std::u16string id : {u"c", u"q"}) {
    RunResult r = box_.WaitFor(id, 1000ms);
    EXPECT_EQ(r.code, kRunCodeClosing);
    EXPECT_EQ(r.Text(), kRunTextClosing);
    EXPECT_FALSE(r.canceled);
    EXPECT_FALSE(r.timeout);
  }
  ASSERT_TRUE(Drain(*runner_));
  EXPECT_TRUE(harness_.Log().empty());
}

TEST_F(RunnerTest, ShutdownAnswersQueuedAndCancelsRunning) {
  Run(u"run", u"wait run");
  ASSERT_TRUE(harness_.WaitLogged("start run"));
  Run(u"q", u"wait q", u"query");
  // Both handlers must be inside their "wait" before the shutdown; a request that had not started
  // could be answered as closing instead of cancelled.
  ASSERT_TRUE(harness_.WaitLogged("start q"));
  Run(u"k1", u"echo k1");
  Run(u"k2", u"echo k2");
  runner_->SetClosing();
  runner_->Shutdown();
  // Queued work is answered at once, in queue order; running work is only told to stop.
  std::vector<RunResult> now = box_.All();
  // Read without waiting, so both answers must have been posted by the time Shutdown returned. The
  // two running requests are missing because the gate still holds their handlers.
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].id, u"k1");
  EXPECT_EQ(now[1].id, u"k2");
  for (const auto& r : now) {
    EXPECT_EQ(r.code, kRunCodeClosing);
    EXPECT_EQ(r.Text(), kRunTextClosing);
  }
  harness_.Open();
  for (std::u16string id : {u"run", u"q"}) {
    RunResult r = box_.WaitFor(id);
    EXPECT_EQ(r.code, kRunCodeCanceled) << Narrow(id);
    EXPECT_TRUE(r.canceled);
  }
  ASSERT_TRUE(Drain(*runner_));
  EXPECT_FALSE(harness_.IsLogged("start k1"));
  EXPECT_FALSE(harness_.IsLogged("start k2"));
  // Two refused and two cancelled: no request was answered twice, even after the held handlers
  // returned.
  EXPECT_EQ(box_.All().size(), 4u);
}

TEST_F(RunnerTest, StopWorkerGivesUpOnAStuckHandlerAfterHalfASecond) {
  Run(u"stuck", u"wait stuck");
  ASSERT_TRUE(harness_.WaitLogged("start stuck"));
  auto start = Clock::now();
  runner_->StopWorker();
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, 450ms);
  EXPECT_LT(waited, 3000ms);  // gave up on the handler, with room for a sanitizer build
  // The stuck thread is left running and still counted, not killed.
  EXPECT_EQ(runner_->LiveThreads(), 1);
  harness_.Open();
  // StopWorker does not cancel: the handler it gave up on still delivers its own reply once it
  // returns.
  EXPECT_EQ(box_.WaitFor(u"stuck").Text(), u"done stuck");
}

TEST_F(RunnerTest, StopWorkerNeverWaitsForTheQueue) {
  // Without a close sequence before it (the runtime-missing path once): the queue must not run.
  for (int i = 0; i < 8; ++i) Run(Id(u"s", i), u"sleep " + Id(u"s", i) + u" 300");
  // s0 must be running first; if it were still queued, it would be refused like the other seven.
  ASSERT_TRUE(harness_.WaitLogged("start s0"));
  auto start = Clock::now();
  runner_->StopWorker();
  // Running all eight would take 8 times 300 ms, or 2,400 ms, so this limit tells a skipped queue
  // from one that was worked off.
  EXPECT_LT(Clock::now() - start, 1500ms);  // the 500 ms bound, with room for a sanitizer build
  for (int i = 1; i < 8; ++i) {
    RunResult r = box_.WaitFor(Id(u"s", i), 2000ms);
    EXPECT_EQ(r.code, kRunCodeClosing) << i;
    EXPECT_EQ(r.Text(), kRunTextClosing) << i;
    EXPECT_FALSE(harness_.IsLogged("start " + Narrow(Id(u"s", i)))) << i;
  }
  // The running request needs 300 ms, less than the bound, and keeps its normal answer.
  EXPECT_EQ(box_.WaitFor(u"s0").Text(), u"done s0");
}

TEST_F(RunnerTest, StopWorkerJoinsAnIdleWorkerAtOnce) {
  Run(u"one", u"echo one");
  EXPECT_EQ(box_.WaitFor(u"one").code, 0);
  auto start = Clock::now();
  runner_->StopWorker();
  EXPECT_LT(Clock::now() - start, 450ms);  // well short of the 500 ms wait
  // Zero shows that the worker was really joined, where the stuck handler above leaves one thread
  // behind.
  EXPECT_EQ(runner_->LiveThreads(), 0);
}

}  // namespace
