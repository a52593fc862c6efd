#include "host/core/runner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <pthread.h>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/memory.h"

namespace WebView2ToolHost {

using detail::RunnerState;
using detail::RunTask;

Lane LaneFromText(std::u16string_view lane) {
  return lane == u"query" ? Lane::Query : Lane::Control;
}

int32_t EffectiveTimeoutMs(int64_t timeoutMs) {
  return (timeoutMs >= 1 && timeoutMs <= kMaxRunTimeoutMs) ? static_cast<int32_t>(timeoutMs) : 0;
}

namespace detail {

namespace {

template <typename Text>
void PostResult(RunTask& task, int32_t code, Text&& out, RunReply&& reply = {}) {
  if (task.resultPosted.exchange(true)) return;
  RunResult* result = new (std::nothrow) RunResult;
  if (!result) return;
  try {
    result->id = task.id;
    result->out = std::forward<Text>(out);
    result->reply = std::move(reply);
  } catch (...) {
    // Out of memory: the answer still goes out, without its text.
    result->out.clear();
  }
  result->code = code;
  result->canceled = code == kRunCodeCanceled;
  result->timeout = code == kRunCodeTimeout;
  bool posted = false;
  if (task.sink && task.sink->post) {
    try {
      posted = task.sink->post(result);
    } catch (...) {
      posted = false;
    }
  }
  if (!posted) delete result;
}

// Units before the first zero unit among the first `most`, or `most`. A reply of megabytes is
// read four units at a time up to the word that holds its terminator.
size_t TerminatedLength(const char16_t* text, size_t most) {
  size_t i = 0;
  for (; i + 4 <= most; i += 4) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if (((word - 0x0001000100010001ULL) & ~word & 0x8000800080008000ULL) != 0) break;
  }
  while (i < most && text[i] != u'\0') ++i;
  return i;
}

// A reply buffer: untouched memory until the handler writes it, and large ones asked for huge
// pages, so that writing tens of megabytes does not fault in one small page at a time.
std::unique_ptr<char16_t[]> ReplyBuffer(int32_t capacity) {
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[capacity]);
  if (buffer && capacity > kRunOutputCapacity)
    platform::AdviseHugePages(buffer.get(), static_cast<size_t>(capacity) * sizeof(char16_t));
  return buffer;
}

}  // namespace

void PostRunResult(RunTask& task, int32_t code, std::u16string_view out) {
  PostResult(task, code, out);
}

void PostRunResult(RunTask& task, int32_t code, std::u16string&& out) {
  PostResult(task, code, std::move(out));
}

void PostRunResult(RunTask& task, int32_t code, RunReply&& reply) {
  PostResult(task, code, std::u16string_view(), std::move(reply));
}

int32_t ExecuteTask(RunTask& task, std::u16string& out, RunReply& reply) {
  out.clear();
  reply = {};
  PageCommandHandler handler = task.sink ? task.sink->handler : nullptr;
  if (!handler) return ExecuteChildProcess(task, out);

  int32_t code = kRunCodeStartFailed;
  // A line longer than the first buffer (megabytes of input) rarely gets a short reply: start with
  // the larger buffer rather than run the handler twice. Untouched memory costs nothing.
  int32_t larger = task.sink->maxOutputCapacity;
  int32_t capacity = task.args.size() >= static_cast<size_t>(kRunOutputCapacity)
                         ? std::max(larger, kRunOutputCapacity)
                         : kRunOutputCapacity;
  // Left uninitialised on purpose: touching 512 KiB per request would cost more than the call.
  std::unique_ptr<char16_t[]> buffer = ReplyBuffer(capacity);
  if (!buffer) return code;
  size_t length = 0;
  for (;;) {
    buffer[0] = u'\0';
    try {
      code = handler(task.args.c_str(), buffer.get(), capacity);
    } catch (...) {
      return kRunCodeStartFailed;
    }
    // A handler that forgot its terminator is read only up to the capacity.
    length = TerminatedLength(buffer.get(), static_cast<size_t>(capacity) - 1);
    // A reply that filled the buffer was cut (the handler cannot say so): run it once more with
    // room for the largest reply, untouched memory until the handler writes it.
    if (length + 1 < static_cast<size_t>(capacity) || larger <= capacity || task.canceled.load()) break;
    std::unique_ptr<char16_t[]> more = ReplyBuffer(larger);
    if (!more) break;  // keep the cut reply
    buffer = std::move(more);
    capacity = larger;
  }
  if (length > kRunReplyTakenOver) {
    // Copying tens of megabytes into fresh memory costs more than holding the buffer a while.
    reply.units = std::shared_ptr<const char16_t[]>(std::move(buffer));
    reply.length = length;
  } else {
    out.assign(buffer.get(), length);
  }
  return code;
}

}  // namespace detail

namespace {

// Counts a runner thread from creation to the end of its body, after its last use of a task.
class ThreadMark {
 public:
  explicit ThreadMark(std::shared_ptr<RunnerState> state) : state_(std::move(state)) {}
  ThreadMark(ThreadMark&&) = default;
  ~ThreadMark() {
    if (state_) state_->liveThreads.fetch_sub(1);
  }
  RunnerState& state() const { return *state_; }
  // Takes the count; the returned mark releases it when it goes.
  static ThreadMark Take(const std::shared_ptr<RunnerState>& state) {
    state->liveThreads.fetch_add(1);
    return ThreadMark(state);
  }

 private:
  std::shared_ptr<RunnerState> state_;
};

// Starts a detached thread running body(); false when no thread could be created.
// The thread is created detached instead of detached once started: MinGW's thread library
// recycles the record of a thread that ended before its detach while that thread's exit hook
// still writes to it, and under load this closed handles of later threads (one never ran).
template <typename Body>
bool StartDetached(const std::shared_ptr<RunnerState>& state, Body body) {
  struct Start {
    ThreadMark mark;
    Body body;
  };
  std::unique_ptr<Start> start(new (std::nothrow) Start{ThreadMark::Take(state), std::move(body)});
  if (!start) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int failed = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<Start> own(static_cast<Start*>(arg));
        ThreadMark mark = std::move(own->mark);
        {
          Body run = std::move(own->body);
          own.reset();
          run();
        }
        // run (and the references it holds) died before mark, so a zero count means the
        // runner's threads hold nothing any more.
        return nullptr;
      },
      start.get());
  pthread_attr_destroy(&attr);
  if (failed) return false;
  start.release();  // the thread owns it now
  return true;
}

void WatchdogBody(RunTask& task) {
  int64_t slept = 0;
  while (!task.finished.load() && !task.canceled.load() && slept < task.timeoutMs) {
    int64_t step = task.timeoutMs - slept;
    if (step > kWatchdogStepMs) step = kWatchdogStepMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
    slept += step;
  }
  if (task.finished.load() || task.canceled.load()) return;
  task.canceled.store(true);
  std::lock_guard<std::mutex> lock(task.processLock);
  detail::TerminateChildLocked(task);
  detail::PostRunResult(task, kRunCodeTimeout, kRunTextTimeout);
}

// A task without a watchdog still ends: its execution returns and answers it.
void StartWatchdog(const std::shared_ptr<RunnerState>& state,
                   const std::shared_ptr<RunTask>& task) {
  if (task->timeoutMs == 0) return;
  state->watchdogsStarted.fetch_add(1);
  StartDetached(state, [task]() {
    std::shared_ptr<RunTask> own = task;
    WatchdogBody(*own);
  });
}

// Removes the task from the running map unless a later request with the same id replaced it.
void RemoveRunning(RunnerState& state, const std::shared_ptr<RunTask>& task, bool control) {
  {
    std::lock_guard<std::mutex> lock(state.mapLock);
    auto it = state.runningTasks.find(task->id);
    if (it != state.runningTasks.end() && it->second == task) state.runningTasks.erase(it);
    if (control && state.currentControl == task) state.currentControl.reset();
  }
  if (control) state.finishedSignal.notify_all();
}

void ExecuteAndAnswer(RunnerState& state, const std::shared_ptr<RunTask>& task, bool control) {
  std::u16string out;
  RunReply reply;
  int32_t code = kRunCodeStartFailed;
  try {
    code = detail::ExecuteTask(*task, out, reply);
  } catch (...) {
    out.clear();
    reply = {};
  }
  task->finished.store(true);
  RemoveRunning(state, task, control);
  if (task->canceled.load()) {
    detail::PostRunResult(*task, kRunCodeCanceled, kRunTextCanceled);
  } else if (reply.units) {
    detail::PostRunResult(*task, code, std::move(reply));  // megabytes: handed over, not copied
  } else {
    detail::PostRunResult(*task, code, std::move(out));
  }
}

void QueryBody(const std::shared_ptr<RunnerState>& state, const std::shared_ptr<RunTask>& task) {
  if (state->closing.load() || task->canceled.load()) {
    RemoveRunning(*state, task, false);
    detail::PostRunResult(*task, kRunCodeCanceled, kRunTextCanceled);
    return;
  }
  StartWatchdog(state, task);
  ExecuteAndAnswer(*state, task, false);
}

// A query-lane thread: answers its first request, then waits a while for another one handed to
// it, so that a burst of requests reuses threads. Requests handed over before a stop still run.
void QueryThread(const std::shared_ptr<RunnerState>& state, std::shared_ptr<RunTask> task) {
  for (;;) {
    QueryBody(state, task);
    task.reset();
    std::unique_lock<std::mutex> lock(state->queueLock);
    if (state->stop || state->idleQueryThreads >= kIdleQueryThreads) return;
    ++state->idleQueryThreads;
    state->querySignal.wait_for(lock, std::chrono::milliseconds(kQueryThreadIdleMs), [&] {
      return !state->queryQueue.empty() || state->stop;
    });
    --state->idleQueryThreads;
    if (state->queryQueue.empty()) return;
    task = std::move(state->queryQueue.front());
    state->queryQueue.pop_front();
  }
}

void ControlWorker(const std::shared_ptr<RunnerState>& state) {
  for (;;) {
    std::shared_ptr<RunTask> task;
    {
      std::unique_lock<std::mutex> lock(state->queueLock);
      state->queueSignal.wait(lock, [&] { return !state->controlQueue.empty() || state->stop; });
      // Stopping never waits for the queue: StopWorker answers what is left.
      if (state->stop) return;
      task = std::move(state->controlQueue.front());
      state->controlQueue.pop_front();
    }
    if (state->closing.load() || task->canceled.load()) {
      detail::PostRunResult(*task, kRunCodeCanceled, kRunTextCanceled);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(state->mapLock);
      state->runningTasks[task->id] = task;
      state->currentControl = task;
    }
    StartWatchdog(state, task);
    ExecuteAndAnswer(*state, task, true);
  }
}

}  // namespace

Runner::Runner(RunnerConfig config) : state_(std::make_shared<RunnerState>()) {
  auto sink = std::make_shared<detail::RunSink>();
  sink->post = std::move(config.post);
  sink->exeFolder = std::move(config.exeFolder);
  sink->cliName = std::move(config.cliName);
  sink->handler = config.handler;
  sink->maxOutputCapacity = config.maxOutputCapacity;
  state_->sink = std::move(sink);
}

Runner::~Runner() {
  if (worker_.joinable()) StopWorker();
}

bool Runner::Start() {
  if (worker_.joinable()) return true;
  ThreadMark mark = ThreadMark::Take(state_);
  try {
    worker_ = std::thread([state = state_, mark = std::move(mark)]() mutable {
      ThreadMark own = std::move(mark);
      std::shared_ptr<RunnerState> self = std::move(state);
      ControlWorker(self);
      {
        std::lock_guard<std::mutex> lock(self->queueLock);
        self->workerEnded = true;
      }
      self->workerEndedSignal.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Runner::Run(std::u16string id, std::u16string args, std::u16string_view lane,
                 int64_t timeoutMs) {
  auto task = std::make_shared<RunTask>();
  task->id = std::move(id);
  task->args = std::move(args);
  task->lane = LaneFromText(lane);
  task->timeoutMs = EffectiveTimeoutMs(timeoutMs);
  task->sink = state_->sink;

  if (state_->closing.load()) {
    detail::PostRunResult(*task, kRunCodeClosing, kRunTextClosing);
    return;
  }

  if (task->lane == Lane::Query) {
    {
      std::lock_guard<std::mutex> lock(state_->mapLock);
      state_->runningTasks[task->id] = task;
    }
    bool handed = false;
    {
      std::lock_guard<std::mutex> lock(state_->queueLock);
      if (!state_->stop &&
          static_cast<size_t>(state_->idleQueryThreads) > state_->queryQueue.size()) {
        state_->queryQueue.push_back(task);
        handed = true;
      }
    }
    if (handed) {
      state_->querySignal.notify_one();
      return;
    }
    if (StartDetached(state_, [state = state_, task]() { QueryThread(state, task); })) return;
    // No thread for the query lane: the request still runs, in turn on the control lane.
    RemoveRunning(*state_, task, false);
  }

  {
    std::lock_guard<std::mutex> lock(state_->queueLock);
    state_->controlQueue.push_back(std::move(task));
  }
  state_->queueSignal.notify_one();
}

void Runner::Cancel(std::u16string_view id) {
  if (id.empty()) return;
  std::shared_ptr<RunTask> task;
  {
    std::lock_guard<std::mutex> lock(state_->mapLock);
    auto it = state_->runningTasks.find(std::u16string(id));
    if (it != state_->runningTasks.end()) task = it->second;
  }
  if (!task) {
    std::lock_guard<std::mutex> lock(state_->queueLock);
    for (const auto& queued : state_->controlQueue) {
      if (queued->id == id) {
        task = queued;
        break;
      }
    }
  }
  if (!task) return;
  task->canceled.store(true);
  {
    std::lock_guard<std::mutex> lock(task->processLock);
    detail::TerminateChildLocked(*task);
  }
  detail::PostRunResult(*task, kRunCodeCanceled, kRunTextCanceled);
}

void Runner::Shutdown() {
  std::deque<std::shared_ptr<RunTask>> queued;
  {
    std::lock_guard<std::mutex> lock(state_->queueLock);
    queued.swap(state_->controlQueue);
  }
  for (const auto& task : queued) {
    task->canceled.store(true);
    detail::PostRunResult(*task, kRunCodeClosing, kRunTextClosing);
  }
  std::vector<std::shared_ptr<RunTask>> running;
  {
    std::lock_guard<std::mutex> lock(state_->mapLock);
    running.reserve(state_->runningTasks.size());
    for (const auto& entry : state_->runningTasks) running.push_back(entry.second);
  }
  for (const auto& task : running) {
    task->canceled.store(true);
    std::lock_guard<std::mutex> lock(task->processLock);
    detail::TerminateChildLocked(*task);
  }
}

void Runner::StopWorker() {
  std::deque<std::shared_ptr<RunTask>> queued;
  {
    std::lock_guard<std::mutex> lock(state_->queueLock);
    state_->stop = true;
    queued.swap(state_->controlQueue);
  }
  state_->queueSignal.notify_all();
  state_->querySignal.notify_all();
  // What never started is answered here (the close sequence normally took it already).
  for (const auto& task : queued) {
    task->canceled.store(true);
    detail::PostRunResult(*task, kRunCodeClosing, kRunTextClosing);
  }
  if (!worker_.joinable()) return;
  bool ended;
  {
    std::unique_lock<std::mutex> lock(state_->queueLock);
    ended = state_->workerEndedSignal.wait_for(lock, std::chrono::milliseconds(kStopWorkerWaitMs),
                                               [&] { return state_->workerEnded; });
  }
  if (ended) {
    worker_.join();
  } else {
    // The process is about to end; a handler that runs on must not hold it up.
    worker_.detach();
  }
}

}  // namespace WebView2ToolHost
