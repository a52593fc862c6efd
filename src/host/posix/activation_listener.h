#pragma once
// The running instance's side of the single-instance gate: takes the activation records of later
// starts on a thread of its own and hands each to the UI thread, which decides whether the
// window takes it. Only a taken record is answered, so a start whose record nobody took runs on
// its own instead of ending with no window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "host/posix/single_instance.h"

namespace WebView2ToolHost {

class ActivationListener {
 public:
  // UI thread: true when the window took the record (tag, then the record's bytes).
  using Deliver = std::function<bool(uint32_t tag, std::string_view data)>;
  // Any thread: runs the task on the UI thread later. A task that never runs is destroyed, and
  // its start then counts as not taken.
  using PostToUi = std::function<void(std::function<void()> task)>;

  struct Limits {
    // A connection that has not sent its whole record by then is dropped (the sender's own
    // deadline is as long).
    std::chrono::milliseconds readTimeout{2000};
    // Connections read at once. When all are taken, a new one takes the place of the one that
    // has been silent longest, once that has been silent this long: silent peers cannot keep a
    // real start out.
    int maxConnections = 8;
    std::chrono::milliseconds evictAfter{250};
    // After the descriptor limit refused a connection, accepting pauses this long.
    std::chrono::milliseconds acceptPause{100};
  };

  ActivationListener(std::unique_ptr<InstanceGate::Held> gate, PostToUi post, Deliver deliver);
  ActivationListener(std::unique_ptr<InstanceGate::Held> gate, PostToUi post, Deliver deliver,
                     Limits limits);
  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

  // Starts the thread; false when there is no socket or no thread.
  bool Start();
  // Stops taking records: open connections close without an answer, the socket and its file go
  // and the gate is given up. Waits for the thread. UI thread; again does nothing.
  void Stop();

  // Diagnostics, any thread: the most connections held open at once.
  int PeakConnections() const;

 private:
  struct Shared;
  void Loop();
  bool AskUi(uint32_t tag, std::string data, std::chrono::steady_clock::time_point deadline);
  struct Connection;
  // Reads what arrived; false when the connection is done with (and closed).
  bool Serve(Connection& c);

  std::unique_ptr<InstanceGate::Held> gate_;
  PostToUi post_;
  Deliver deliver_;
  Limits limits_;
  std::shared_ptr<Shared> shared_;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace WebView2ToolHost
