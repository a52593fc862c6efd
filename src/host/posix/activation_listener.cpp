#include "host/posix/activation_listener.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "host/posix/single_instance.h"

namespace WebView2ToolHost {

using Clock = std::chrono::steady_clock;

struct ActivationListener::Connection {
  int fd;
  ActivationReader reader;
  Clock::time_point deadline;
  Clock::time_point lastHeard;  // accepted, or the last bytes read
  bool asked = false;           // kActivationReady sent; the commit is awaited
  std::string commit;           // its bytes so far
};

struct ActivationListener::Shared {
  std::mutex lock;
  std::condition_variable signal;
  bool stop = false;
  std::atomic<int> peak{0};
};

namespace {

// One record's answer from the UI thread: -1 while open, 2 while the window applies it, then 0
// or 1. The listener closes an open verdict (0) when it stops waiting, so a task that runs later
// applies nothing. Guarded by Shared::lock.
struct Verdict {
  int value = -1;
};

// Travels with the task to the UI thread. A task destroyed without running answers "not taken",
// so the listener never waits for a loop that has ended.
class VerdictGuard {
 public:
  template <typename SharedPtr>
  VerdictGuard(SharedPtr shared, std::shared_ptr<Verdict> verdict)
      : claim_([shared, verdict] {
          std::lock_guard<std::mutex> lock(shared->lock);
          if (verdict->value != -1) return false;
          verdict->value = 2;
          return true;
        }),
        set_([shared, verdict](bool taken) {
          {
            std::lock_guard<std::mutex> lock(shared->lock);
            if (verdict->value < 0 || verdict->value == 2) verdict->value = taken ? 1 : 0;
          }
          shared->signal.notify_all();
        }) {}
  ~VerdictGuard() { set_(false); }
  // True when the listener still waits: the record may be applied, and Set must follow.
  bool Claim() { return claim_(); }
  void Set(bool taken) { set_(taken); }

 private:
  std::function<bool()> claim_;
  std::function<void(bool)> set_;
};

int MsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
  return static_cast<int>(std::min<int64_t>(ms, 60000));
}

}  // namespace

ActivationListener::ActivationListener(std::unique_ptr<InstanceGate::Held> gate, PostToUi post,
                                       Deliver deliver)
    : ActivationListener(std::move(gate), std::move(post), std::move(deliver), Limits()) {}

ActivationListener::ActivationListener(std::unique_ptr<InstanceGate::Held> gate, PostToUi post,
                                       Deliver deliver, Limits limits)
    : gate_(std::move(gate)),
      post_(std::move(post)),
      deliver_(std::move(deliver)),
      limits_(limits),
      shared_(std::make_shared<Shared>()) {
  if (limits_.maxConnections < 1) limits_.maxConnections = 1;
}

ActivationListener::~ActivationListener() { Stop(); }

bool ActivationListener::Start() {
  if (thread_.joinable()) return true;
  if (!gate_ || gate_->listenFd < 0 || !post_ || !deliver_) return false;
  {
    std::lock_guard<std::mutex> lock(shared_->lock);
    if (shared_->stop) return false;
  }
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  try {
    thread_ = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ActivationListener::Stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->lock);
    shared_->stop = true;
  }
  shared_->signal.notify_all();
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  if (gate_) gate_->Close();
}

int ActivationListener::PeakConnections() const { return shared_->peak.load(); }

bool ActivationListener::AskUi(uint32_t tag, std::string data, Clock::time_point deadline) {
  auto verdict = std::make_shared<Verdict>();
  {
    auto guard = std::make_shared<VerdictGuard>(shared_, verdict);
    try {
      post_([guard, deliver = deliver_, tag, data = std::move(data), deadline]() {
        // Past the deadline, or once the listener stopped waiting, its start no longer waits.
        if (Clock::now() >= deadline || !guard->Claim()) return;
        bool taken = false;
        try {
          taken = deliver(tag, data);
        } catch (...) {
          taken = false;
        }
        guard->Set(taken);
      });
    } catch (...) {
      return false;
    }
  }  // from here only the task holds the guard
  std::unique_lock<std::mutex> lock(shared_->lock);
  shared_->signal.wait_until(lock, deadline, [&] {
    return verdict->value == 0 || verdict->value == 1 || shared_->stop;
  });
  if (verdict->value == -1) verdict->value = 0;  // no task may apply it from here on
  // The window is applying it right now: its answer comes at once.
  shared_->signal.wait(lock, [&] { return verdict->value != 2; });
  return verdict->value == 1;
}

bool ActivationListener::Serve(Connection& c) {
  char buf[4096];
  ssize_t n = recv(c.fd, buf, sizeof buf, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  bool done = true;
  if (n > 0 && !c.asked) {
    c.lastHeard = Clock::now();
    switch (c.reader.Feed(buf, static_cast<size_t>(n))) {
      case ActivationReader::State::NeedMore:
        done = false;
        break;
      case ActivationReader::State::Complete:
        // Whether its start still waits: only one that commits has its record applied.
        c.asked = send(c.fd, &kActivationReady, 1, MSG_NOSIGNAL) == 1;
        done = !c.asked;
        break;
      case ActivationReader::State::Invalid:
        break;
    }
  } else if (n > 0) {
    c.lastHeard = Clock::now();
    c.commit.append(buf, static_cast<size_t>(n));
    done = c.commit.size() >= 5;
    if (c.commit.size() == 5 && c.commit[0] == kActivationCommit) {
      uint32_t ms = 0;
      for (int i = 4; i >= 1; --i) ms = ms << 8 | static_cast<uint8_t>(c.commit[i]);
      // Applied only within the time its start still waits.
      auto deadline = Clock::now() + std::chrono::milliseconds(std::min<uint32_t>(ms, 60000));
      if (AskUi(c.reader.Tag(), c.reader.Data(), deadline))
        (void)!send(c.fd, &kActivationTaken, 1, MSG_NOSIGNAL);
    }
  }
  if (!done) return true;
  close(c.fd);
  c.fd = -1;
  return false;
}

void ActivationListener::Loop() {
  const int listenFd = gate_->listenFd;
  std::vector<Connection> connections;
  Clock::time_point acceptPausedUntil{};
  std::vector<pollfd> fds;
  const int max = limits_.maxConnections;
  // The connection silent longest, when it may give way to a new one; else connections.end().
  auto evictable = [&](Clock::time_point now) {
    auto oldest = std::min_element(connections.begin(), connections.end(),
                                   [](const Connection& a, const Connection& b) {
                                     return a.lastHeard < b.lastHeard;
                                   });
    if (oldest != connections.end() && now - oldest->lastHeard < limits_.evictAfter)
      return connections.end();
    return oldest;
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(shared_->lock);
      if (shared_->stop) break;
    }
    Clock::time_point now = Clock::now();
    // A peer that stays silent loses its place when its time is up.
    std::erase_if(connections, [&](const Connection& c) {
      if (c.deadline > now) return false;
      close(c.fd);
      return true;
    });
    bool full = static_cast<int>(connections.size()) >= max;
    bool accepting = now >= acceptPausedUntil && (!full || evictable(now) != connections.end());
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({accepting ? listenFd : -1, POLLIN, 0});
    int timeout = -1;
    auto wakeAt = [&](Clock::time_point when) {
      int ms = MsUntil(when, now);
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    for (const Connection& c : connections) {
      fds.push_back({c.fd, POLLIN, 0});
      wakeAt(c.deadline);
      if (full && !accepting) wakeAt(c.lastHeard + limits_.evictAfter);
    }
    if (now < acceptPausedUntil) wakeAt(acceptPausedUntil);
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[0].revents) {
      uint64_t count;
      (void)!read(wakeFd_, &count, sizeof count);
      continue;  // the stop flag is read at the top
    }

    // Read what arrived before taking new connections, so the indexes still match.
    size_t polled = connections.size();
    for (size_t i = 0; i < polled; ++i) {
      if (fds[i + 2].revents) Serve(connections[i]);
    }
    std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });

    if (!fds[1].revents) continue;
    for (;;) {
      Clock::time_point at = Clock::now();
      if (static_cast<int>(connections.size()) >= max) {
        auto victim = evictable(at);
        if (victim == connections.end()) break;
        close(victim->fd);
        connections.erase(victim);
      }
      int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        // Out of descriptors (or another failure): the connection waits in the backlog, and
        // accepting rests a while instead of waking this thread at once again.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
          acceptPausedUntil = Clock::now() + limits_.acceptPause;
        break;
      }
      if (!PeerIsSameUser(fd)) {  // another user's process is not a second start of ours
        close(fd);
        continue;
      }
      connections.push_back({fd, {}, at + limits_.readTimeout, at, false, {}});
      int count = static_cast<int>(connections.size());
      int peak = shared_->peak.load();
      while (count > peak && !shared_->peak.compare_exchange_weak(peak, count)) {
      }
    }
  }
  for (const Connection& c : connections) close(c.fd);
}

}  // namespace WebView2ToolHost
