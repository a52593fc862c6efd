// The single-instance gate and its listener: record framing, hand-over only of taken records,
// stale sockets, an unanswering first instance, silent peers and the descriptor limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/core/host_messages.h"
#include "host/posix/activation_listener.h"
#include "host/posix/single_instance.h"

namespace WebView2ToolHost {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    path = fs::temp_directory_path() / ("quenlar-gate-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  }
  ~TempFolder() { fs::remove_all(path); }
};

// Reads one record from an accepted connection and answers with one byte.
ActivationReader::State ReceiveOne(int listenFd, ActivationReader& reader) {
  int conn = -1;
  for (int i = 0; i < 300 && conn < 0; ++i) {
    conn = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) usleep(10000);
  }
  if (conn < 0) return ActivationReader::State::Invalid;
  EXPECT_TRUE(PeerIsSameUser(conn));
  ActivationReader::State state = ActivationReader::State::NeedMore;
  char buf[7];  // small pieces exercise the reader's joining
  while (state == ActivationReader::State::NeedMore) {
    ssize_t n = recv(conn, buf, sizeof buf, 0);
    if (n < 0 && errno == EAGAIN) {
      usleep(1000);
      continue;
    }
    if (n <= 0) break;
    state = reader.Feed(buf, static_cast<size_t>(n));
  }
  (void)!send(conn, "k", 1, MSG_NOSIGNAL);
  close(conn);
  return state;
}

// The start's side of the handshake on a raw connection: reads the window's question and
// commits to wait `ms` longer.
void Commit(int fd, uint32_t ms) {
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char question = 0;
  ASSERT_EQ(recv(fd, &question, 1, 0), 1);
  ASSERT_EQ(question, kActivationReady);
  std::string commit(1, kActivationCommit);
  for (int i = 0; i < 4; ++i) commit += static_cast<char>((ms >> (8 * i)) & 0xFF);
  ASSERT_EQ(send(fd, commit.data(), commit.size(), MSG_NOSIGNAL), 5);
}

int ConnectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(ActivationRecord, EncodesAndReads) {
  std::string record = EncodeActivation(ActivationTag, u"a\u4e2d");
  EXPECT_EQ(record, std::string("HTST\x06\0\0\0a\0\x2d\x4e\0\0", 14));
  ActivationReader reader;
  EXPECT_EQ(reader.Feed(record.data(), 5), ActivationReader::State::NeedMore);
  EXPECT_EQ(reader.Feed(record.data() + 5, record.size() - 5), ActivationReader::State::Complete);
  EXPECT_EQ(reader.Tag(), ActivationTag);
  EXPECT_EQ(reader.Data(), record.substr(8));

  std::string empty = EncodeActivation(ActivationTag, u"");
  EXPECT_EQ(empty.size(), 10u);  // the terminator travels even for an empty command line
  ActivationReader huge;
  std::string header("HTST\xff\xff\xff\x7f", 8);
  EXPECT_EQ(huge.Feed(header.data(), header.size()), ActivationReader::State::Invalid);
  ActivationReader extra;
  std::string longer = empty + "x";
  EXPECT_EQ(extra.Feed(longer.data(), longer.size()), ActivationReader::State::Invalid);
}

TEST(SingleInstanceGate, SecondStartHandsOverItsArguments) {
  TempFolder dir;
  InstanceGate first = RunSingleInstanceGate(dir.path.string(), u"GateTool", u"first");
  ASSERT_FALSE(first.HandedOver());
  ASSERT_TRUE(first.held() && first.held()->listenFd >= 0);
  EXPECT_TRUE(fs::is_socket(dir.path / "Corvela.Single.GateTool"));

  pid_t child = fork();
  if (child == 0) {
    InstanceGate second = RunSingleInstanceGate(dir.path.string(), u"GateTool", u"--gui x");
    _exit(second.HandedOver() && !second.held() ? 0 : 1);
  }
  ActivationReader reader;
  EXPECT_EQ(ReceiveOne(first.held()->listenFd, reader), ActivationReader::State::Complete);
  EXPECT_EQ(reader.Tag(), ActivationTag);
  EXPECT_EQ(reader.Data(), EncodeActivation(ActivationTag, u"--gui x").substr(8));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Another tool's name passes its own gate.
  InstanceGate other = RunSingleInstanceGate(dir.path.string(), u"OtherTool", u"");
  EXPECT_FALSE(other.HandedOver());
  EXPECT_TRUE(other.held() && other.held()->listenFd >= 0);
}

TEST(SingleInstanceGate, UnansweredStartRunsOnItsOwnWithinTwoSeconds) {
  TempFolder dir;
  InstanceGate first = RunSingleInstanceGate(dir.path.string(), u"HungTool", u"");
  ASSERT_TRUE(first.held());
  pid_t child = fork();
  if (child == 0) {
    // Never accepted: the connection sits in the backlog and no answer comes. Nobody took the
    // record, so this start runs a window of its own (without the gate).
    auto start = std::chrono::steady_clock::now();
    InstanceGate second = RunSingleInstanceGate(dir.path.string(), u"HungTool", u"x");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    _exit(!second.HandedOver() && !second.held() && ms >= 1500 && ms < 3500 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SingleInstanceGate, StaleSocketOfAKilledInstanceIsRecovered) {
  TempFolder dir;
  pid_t child = fork();
  if (child == 0) {
    InstanceGate g = RunSingleInstanceGate(dir.path.string(), u"StaleTool", u"");
    _exit(g.held() && g.held()->listenFd >= 0 ? 0 : 1);  // dies holding the lock; the file stays
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::is_socket(dir.path / "Corvela.Single.StaleTool"));
  InstanceGate next = RunSingleInstanceGate(dir.path.string(), u"StaleTool", u"");
  EXPECT_FALSE(next.HandedOver());
  EXPECT_TRUE(next.held() && next.held()->listenFd >= 0);
}

TEST(SingleInstanceGate, NoFolderMeansNoGate) {
  InstanceGate g = RunSingleInstanceGate("", u"Tool", u"");
  EXPECT_FALSE(g.HandedOver());
  EXPECT_FALSE(g.held());
  EXPECT_FALSE(GateFolder().empty());
}

// Starts the gate in `count` separate processes at once (the gate_start helper). Each reports
// 'H' (handed over), 'G' (holds the gate; it then ends at once, leaving its socket file behind)
// or 'N' (runs without it); longestMs receives the longest time one start spent in the gate. A
// start that has not ended after a minute is killed and fails the test, which then goes on.
std::string StartMany(const fs::path& folder, const std::u16string& tool, int count,
                      long long* longestMs = nullptr) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  std::string folderText = folder.string(), toolText(tool.begin(), tool.end());
  char* argv[] = {const_cast<char*>(QUENLAR_GATE_START), folderText.data(), toolText.data(),
                  nullptr};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t child;
    if (posix_spawn(&child, QUENLAR_GATE_START, &actions, nullptr, argv, environ) == 0) {
      children.push_back(child);
    } else {
      ADD_FAILURE() << "could not start " << QUENLAR_GATE_START;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  std::string lines;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    pollfd p{report[0], POLLIN, 0};
    int ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << "starts still running after a minute; their reports so far: " << lines;
      for (pid_t child : children) kill(child, SIGKILL);
      break;
    }
    char c;
    ssize_t n = read(report[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines += c;
  }
  close(report[0]);
  for (pid_t child : children) waitpid(child, nullptr, 0);
  std::string outcomes;
  long long longest = 0;
  for (size_t at = 0; at < lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) break;
    outcomes += lines[at];
    longest = std::max(longest, std::atoll(lines.c_str() + at + 2));
    at = end + 1;
  }
  if (longestMs) *longestMs = longest;
  return outcomes;
}

// The running window's side in these tests: records are taken on the listener's own thread.
struct RunningInstance {
  std::atomic<int> taken{0};
  std::atomic<bool> accept{true};
  std::unique_ptr<ActivationListener> listener;

  RunningInstance(InstanceGate gate, ActivationListener::Limits limits = {}) {
    listener = std::make_unique<ActivationListener>(
        gate.Release(), [](std::function<void()> task) { task(); },
        [this](uint32_t tag, std::string_view) {
          if (tag != ActivationTag || !accept.load()) return false;
          taken.fetch_add(1);
          return true;
        },
        limits);
  }
};

TEST(SingleInstanceGate, AStartCountsAsHandedOverOnlyWhenTheWindowTookIt) {
  // Twelve starts at once against a window that takes records, refuses them (it is closing),
  // or goes away while they arrive. Every 'H' must be a record the window took; every other
  // start runs a window of its own, and none waits past the two seconds.
  struct Row {
    const char* name;
    bool accept;
    int stopAfterMs;  // -1: the window stays
  } rows[] = {
      {"taking", true, -1},
      {"refusing while it closes", false, 300},
      {"going away during the starts", true, 5},
      {"going away at once", true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder dir;
    std::u16string tool = u"RaceTool";
    InstanceGate gate = RunSingleInstanceGate(dir.path.string(), tool, u"");
    ASSERT_TRUE(gate.held());
    RunningInstance running(std::move(gate));
    running.accept = row.accept;
    ASSERT_TRUE(running.listener->Start());
    std::thread stopper;
    if (row.stopAfterMs >= 0) {
      stopper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(row.stopAfterMs));
        running.listener->Stop();
      });
    }
    long long longestMs = 0;
    std::string outcomes = StartMany(dir.path, tool, 12, &longestMs);
    if (stopper.joinable()) stopper.join();
    running.listener->Stop();
    ASSERT_EQ(outcomes.size(), 12u);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'H'), running.taken.load()) << outcomes;
    if (row.stopAfterMs < 0) {
      EXPECT_EQ(running.taken.load(), 12) << outcomes;
    }
    if (!row.accept) {
      EXPECT_EQ(running.taken.load(), 0);
    }
    // The gate gives up after two seconds; the rest is room for a loaded machine.
    EXPECT_LT(longestMs, 5000) << outcomes;
    // The window gone, its socket went with it.
    if (row.stopAfterMs >= 0 && outcomes.find('G') == std::string::npos) {
      EXPECT_FALSE(fs::exists(dir.path / "Corvela.Single.RaceTool"));
    }
  }
}

TEST(ActivationListener, SilentPeersAreDroppedAndNeverHeldBeyondTheCap) {
  TempFolder dir;
  InstanceGate gate = RunSingleInstanceGate(dir.path.string(), u"QuietTool", u"");
  ASSERT_TRUE(gate.held());
  std::string path = gate.held()->socketPath;
  ActivationListener::Limits limits;
  limits.readTimeout = std::chrono::milliseconds(200);
  limits.maxConnections = 4;
  RunningInstance running(std::move(gate), limits);
  ASSERT_TRUE(running.listener->Start());

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  std::vector<int> silent;
  for (int i = 0; i < 10; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    silent.push_back(fd);
  }
  // Each silent peer is closed on: it reads the end of its stream, with no answer.
  for (int fd : silent) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 3000), 1);
    char answer;
    EXPECT_EQ(recv(fd, &answer, 1, 0), 0);
    close(fd);
  }
  EXPECT_LE(running.listener->PeakConnections(), 4);
  EXPECT_GE(running.listener->PeakConnections(), 1);
  // A real start still gets through afterwards.
  EXPECT_EQ(StartMany(dir.path, u"QuietTool", 1), "H");
  EXPECT_EQ(running.taken.load(), 1);
}

TEST(ActivationListener, ARecordTheWindowReachesTooLateIsNotTaken) {
  // The UI thread is busy past the connection's deadline: the start is closed on without an
  // answer (it runs on its own), and the record is not applied when the UI gets to it later.
  TempFolder dir;
  InstanceGate gate = RunSingleInstanceGate(dir.path.string(), u"BusyTool", u"");
  ASSERT_TRUE(gate.held());
  std::string path = gate.held()->socketPath;
  std::mutex queueLock;
  std::vector<std::function<void()>> queued;  // the busy UI thread's queue
  std::atomic<int> taken{0};
  ActivationListener::Limits limits;
  limits.readTimeout = std::chrono::milliseconds(150);
  ActivationListener listener(
      gate.Release(),
      [&](std::function<void()> task) {
        std::lock_guard<std::mutex> lock(queueLock);
        queued.push_back(std::move(task));
      },
      [&](uint32_t, std::string_view) {
        taken.fetch_add(1);
        return true;
      },
      limits);
  ASSERT_TRUE(listener.Start());

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string record = EncodeActivation(ActivationTag, u"late");
  ASSERT_EQ(send(fd, record.data(), record.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(record.size()));
  Commit(fd, 150);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  char answer;
  EXPECT_EQ(recv(fd, &answer, 1, 0), 0);  // closed without the taken answer
  close(fd);
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> lock(queueLock);
    tasks.swap(queued);
  }
  ASSERT_EQ(tasks.size(), 1u);
  for (auto& task : tasks) task();
  EXPECT_EQ(taken.load(), 0);
}

TEST(ActivationListener, OutOfDescriptorsNeitherSpinsNorLosesTheStart) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer runtime probes memory through a pipe of its own; with the descriptor table
  // full that probe fails and its type checks report objects that are fine.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  TempFolder dir;
  InstanceGate gate = RunSingleInstanceGate(dir.path.string(), u"FullTool", u"");
  ASSERT_TRUE(gate.held());
  std::string path = gate.held()->socketPath;
  RunningInstance running(std::move(gate));
  ASSERT_TRUE(running.listener->Start());

  // The start connects and sends while descriptors remain, then the process runs out of them.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = static_cast<rlim_t>(fd + 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int f; (f = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(f);
  ASSERT_EQ(errno, EMFILE);
  std::string record = EncodeActivation(ActivationTag, u"full");
  ASSERT_EQ(send(fd, record.data(), record.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(record.size()));

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  getrusage(RUSAGE_SELF, &after);
  auto cpuUs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000LL + r.ru_utime.tv_usec +
           r.ru_stime.tv_usec;
  };
  for (int f : fillers) close(f);
  setrlimit(RLIMIT_NOFILE, &old);
  // Half a second at the limit costs far less than half a second of processor time.
  EXPECT_LT(cpuUs(after) - cpuUs(before), 150000);

  Commit(fd, 2000);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char answer = 0;
  EXPECT_EQ(recv(fd, &answer, 1, 0), 1);
  EXPECT_EQ(answer, kActivationTaken);
  close(fd);
  EXPECT_EQ(running.taken.load(), 1);
}

TEST(ActivationListener, SilentPeersHoldingEverySlotDoNotKeepARealStartOut) {
  TempFolder dir;
  InstanceGate gate = RunSingleInstanceGate(dir.path.string(), u"CrowdTool", u"");
  ASSERT_TRUE(gate.held());
  std::string path = gate.held()->socketPath;
  RunningInstance running(std::move(gate));  // the window's own limits
  ASSERT_TRUE(running.listener->Start());
  // More silent same-user peers than there are slots, all connected before the start.
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    int fd = ConnectTo(path);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  EXPECT_EQ(StartMany(dir.path, u"CrowdTool", 1), "H");
  EXPECT_EQ(running.taken.load(), 1);
  for (int fd : silent) close(fd);
}

TEST(ActivationListener, ARecordWhoseStartGaveUpIsNeverApplied) {
  // The window could not read while the start waited (it was stopped): the start sent its record
  // and gave up. When the window reads it later, it asks first and applies nothing; a later start
  // is taken as usual.
  TempFolder dir;
  InstanceGate gate = RunSingleInstanceGate(dir.path.string(), u"StoppedTool", u"");
  ASSERT_TRUE(gate.held());
  std::string path = gate.held()->socketPath;
  RunningInstance running(std::move(gate));
  int fd = ConnectTo(path);
  ASSERT_GE(fd, 0);
  std::string record = EncodeActivation(ActivationTag, u"gave up");
  ASSERT_EQ(send(fd, record.data(), record.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(record.size()));
  close(fd);
  ASSERT_TRUE(running.listener->Start());
  EXPECT_EQ(StartMany(dir.path, u"StoppedTool", 1), "H");
  EXPECT_EQ(running.taken.load(), 1);
}

}  // namespace
}  // namespace WebView2ToolHost
