#pragma once
// The command runner: executes the page's run requests off the UI thread and answers each one
// with exactly one RunResult. No window code here; results leave through a post callback.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/core/host_config.h"

namespace WebView2ToolHost {

// Reply buffer handed to an in-process handler, in UTF-16 units (terminator included).
inline constexpr int32_t kRunOutputCapacity = 262144;
// A handler reply that filled that buffer is asked for once more with this much room: the largest
// tool output (64 MiB of JSON) with every unit escaped, and the reply around it.
inline constexpr int32_t kRunOutputMaxCapacity = 2 * 67108864 + 4096;
// A handler reply longer than this is handed on in its buffer rather than copied.
inline constexpr size_t kRunReplyTakenOver = 65536;
// Longest accepted time-out: one day. Values outside 1..kMaxRunTimeoutMs mean "no time-out".
inline constexpr int64_t kMaxRunTimeoutMs = 86400000;
// The watchdog's polling step.
inline constexpr int32_t kWatchdogStepMs = 25;
// How long StopWorker waits for a running control task before it gives up on the worker.
inline constexpr int32_t kStopWorkerWaitMs = 500;
// Query-lane threads kept waiting for the next request once theirs is answered, and for how long:
// starting a thread per request costs more than the request itself.
inline constexpr int32_t kIdleQueryThreads = 4;
inline constexpr int32_t kQueryThreadIdleMs = 10000;

inline constexpr int32_t kRunCodeStartFailed = -1;
inline constexpr int32_t kRunCodeCanceled = -2;
inline constexpr int32_t kRunCodeTimeout = -3;
inline constexpr int32_t kRunCodeClosing = -4;

inline constexpr std::u16string_view kRunTextPipeFailed = u"管道创建失败";
inline constexpr std::u16string_view kRunTextStartFailed = u"启动失败：同目录找不到 ";
inline constexpr std::u16string_view kRunTextCanceled = u"已取消";
inline constexpr std::u16string_view kRunTextTimeout = u"执行超时";
inline constexpr std::u16string_view kRunTextClosing = u"正在关闭，命令未执行";

// A long handler reply, taken over with the buffer the handler wrote it into instead of copied
// out of it (tens of megabytes at times).
struct RunReply {
  std::shared_ptr<const char16_t[]> units;
  size_t length = 0;
};

// One result on its way to the UI thread. Heap record: owned by the receiver once posted.
struct RunResult {
  std::u16string id;
  std::u16string out;  // the output text, unless it came as `reply`
  RunReply reply;
  int32_t code = 0;
  bool canceled = false;  // code is -2
  bool timeout = false;   // code is -3
  // The output text, wherever it lies.
  std::u16string_view Text() const {
    return reply.units ? std::u16string_view(reply.units.get(), reply.length) : std::u16string_view(out);
  }
};

// Hands a heap RunResult to the UI thread (the backend posts kMsgRunResult). Any thread; may be
// called while a task's process lock is held, so it must not call back into the runner. True:
// the receiver now owns the record. False (no window, post failed): the runner frees it.
using RunResultPost = std::function<bool(RunResult* result)>;

enum class Lane { Control, Query };

// "query" exactly selects the query lane; anything else, "Query" included, is the control lane.
Lane LaneFromText(std::u16string_view lane);
// The time-out a request keeps: the read value when it lies in 1..kMaxRunTimeoutMs, else 0.
int32_t EffectiveTimeoutMs(int64_t timeoutMs);

struct RunnerConfig {
  RunResultPost post;             // required
  std::u16string exeFolder;       // folder of the running executable, no trailing separator
  std::u16string cliName;         // command-line executable started when there is no handler
  PageCommandHandler handler = nullptr;
  int32_t maxOutputCapacity = kRunOutputMaxCapacity;  // room for the second try of a full reply
};

namespace detail {

// What every task of one runner shares: where results go and how to execute.
struct RunSink {
  RunResultPost post;
  std::u16string exeFolder;
  std::u16string cliName;
  PageCommandHandler handler = nullptr;
  int32_t maxOutputCapacity = kRunOutputMaxCapacity;
};

// A started child process; the platform's runner file defines it. Owned by the task that
// started it, and released (never killed) with it.
struct ChildProcess;
struct ChildProcessDeleter {
  void operator()(ChildProcess* process) const;
};
using ChildProcessPtr = std::unique_ptr<ChildProcess, ChildProcessDeleter>;

// One page run request. Shared by the queue, the running map, its lane thread, its watchdog and
// a canceller; whoever posts first answers it.
struct RunTask {
  std::u16string id;
  std::u16string args;
  Lane lane = Lane::Control;
  int32_t timeoutMs = 0;
  std::shared_ptr<const RunSink> sink;
  std::atomic<bool> canceled{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> resultPosted{false};
  std::mutex processLock;
  ChildProcessPtr process;  // the running child, when there is one; guarded by processLock
};

// Runner state reachable from detached threads, so it lives as long as the last of them.
struct RunnerState {
  std::shared_ptr<const RunSink> sink;
  std::atomic<bool> closing{false};

  std::mutex queueLock;
  std::deque<std::shared_ptr<RunTask>> controlQueue;
  bool stop = false;
  std::condition_variable queueSignal;
  bool workerEnded = false;  // guarded by queueLock
  std::condition_variable workerEndedSignal;
  // Query requests handed to idle query-lane threads, which take them at once; guarded by
  // queueLock. There are never more of them than idle threads.
  std::deque<std::shared_ptr<RunTask>> queryQueue;
  int32_t idleQueryThreads = 0;
  std::condition_variable querySignal;

  std::mutex mapLock;
  std::map<std::u16string, std::shared_ptr<RunTask>> runningTasks;
  std::shared_ptr<RunTask> currentControl;
  std::condition_variable finishedSignal;

  // Diagnostics: threads of this runner still alive, and watchdogs ever started.
  std::atomic<int32_t> liveThreads{0};
  std::atomic<int64_t> watchdogsStarted{0};
};

// Executes one task on the calling thread: the handler, or the command-line executable.
// Returns the code; out receives the output text: a child's at most kRunOutputCapacity - 1 units, a
// handler's at most maxOutputCapacity - 1. A handler reply longer than kRunReplyTakenOver units
// goes to reply instead, in the buffer it was written into.
int32_t ExecuteTask(RunTask& task, std::u16string& out, RunReply& reply);
// Child-process execution (platform file). Same contract as ExecuteTask.
int32_t ExecuteChildProcess(RunTask& task, std::u16string& out);
// Kills the task's child when it has one. Caller holds task.processLock.
void TerminateChildLocked(RunTask& task);
// First poster wins; every later call does nothing. Any thread.
void PostRunResult(RunTask& task, int32_t code, std::u16string_view out);
// The same, taking the text over instead of copying it.
void PostRunResult(RunTask& task, int32_t code, std::u16string&& out);
// The same for a reply taken over with its buffer.
void PostRunResult(RunTask& task, int32_t code, RunReply&& reply);

}  // namespace detail

// The runner of one window run. Every member function is for the UI thread only, except the
// accessors marked otherwise.
class Runner {
 public:
  explicit Runner(RunnerConfig config);
  // Stops the worker (StopWorker) when that was not done yet.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts the control-lane worker. Call once, when the window exists. False when the thread
  // cannot be created (control-lane requests then wait until Shutdown answers them).
  bool Start();

  // Accepts a request; never waits for execution. lane and timeoutMs are the values read from
  // the page message (timeoutMs 0 when missing); the lane and time-out rules are applied here.
  // While closing, answers (-4) at once without running.
  void Run(std::u16string id, std::u16string args, std::u16string_view lane, int64_t timeoutMs);

  // Cancels a queued or running request: answers (-2) at once and kills its child process. An
  // in-process handler runs on; its late result is dropped. Unknown or empty id: nothing.
  void Cancel(std::u16string_view id);

  // Marks the host as closing: from now on Run answers (-4). Any thread.
  void SetClosing() { state_->closing.store(true); }
  bool IsClosing() const { return state_->closing.load(); }

  // Close sequence, after SetClosing: queued requests are answered (-4) in queue order and
  // dropped; running ones are cancelled and answer (-2) themselves when they return.
  void Shutdown();

  // After the message loop: answers queued requests (-4), waits up to 500 ms for the worker to
  // end its running task, then joins it, or detaches it when the task still runs.
  void StopWorker();

  // Diagnostics, any thread: runner threads still alive (worker, lane threads, watchdogs) and
  // watchdogs started so far.
  int32_t LiveThreads() const { return state_->liveThreads.load(); }
  int64_t WatchdogsStarted() const { return state_->watchdogsStarted.load(); }
  int32_t IdleQueryThreads() const {
    std::lock_guard<std::mutex> lock(state_->queueLock);
    return state_->idleQueryThreads;
  }

 private:
  std::shared_ptr<detail::RunnerState> state_;
  std::thread worker_;
};

}  // namespace WebView2ToolHost
