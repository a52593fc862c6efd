// The runner without a handler: the command-line executable started from the program's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

#include "host/core/runner.h"
#include "runner_test_util.h"

namespace {

using namespace WebView2ToolHost;
using namespace runner_test;

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class RunnerChildTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeRunner(u"runner_child"); }
  void TearDown() override {
    EXPECT_TRUE(Drain(*runner_));
    runner_.reset();
  }
  void MakeRunner(const std::u16string& cliName) {
    if (runner_) {
      EXPECT_TRUE(Drain(*runner_));
    }
    RunnerConfig config;
    config.post = box_.Poster();
    config.exeFolder = Widen(QUENLAR_RUNNER_CHILD_DIR);
    config.cliName = cliName;
    runner_ = std::make_unique<Runner>(std::move(config));
    ASSERT_TRUE(runner_->Start());
  }
  // Path of a pid file the child writes; removed first so a stale one cannot answer.
  std::string PidFile(const std::string& name) {
    std::string path = std::string(QUENLAR_RUNNER_CHILD_DIR) + "/" + name + ".pid";
    std::remove(path.c_str());
    return path;
  }
  static pid_t WaitPid(const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
      std::ifstream in(path);
      int pid = 0;
      if (in >> pid && pid > 0) return pid;
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  // Gone means reaped too: a zombie still answers signal 0.
  static bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }
  // This process's children, zombies included: a child killed before it could name itself is
  // still seen here until it is reaped.
  static std::vector<pid_t> Children() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      // A process may end between the listing and the read (the read then fails with ESRCH):
      // plain reads, since a stream would throw for it.
      const int fd = ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY);
      if (fd < 0) continue;
      char buffer[1024];
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      ::close(fd);
      if (got <= 0) continue;
      const std::string stat(buffer, static_cast<size_t>(got));
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == getpid()) found.push_back(pid);
    }
    closedir(proc);
    return found;
  }

  ResultBox box_;
  std::unique_ptr<Runner> runner_;
};

TEST_F(RunnerChildTest, OutputAndExitCode) {
  const std::string folder = QUENLAR_RUNNER_CHILD_DIR;
  struct Row {
    std::u16string args;
    std::u16string out;
    int32_t code;
  } rows[] = {
      {u"out hello", u"hello", 0},
      {u"out \"two words\" err \" and err\" exit 3", u"two words and err", 3},
      {u"exit 255", u"", 255},
      // Split by our Windows-style splitter: quotes, escaped quotes, backslashes kept.
      {u"argv a \"b c\" d\\\"e f\\\\x \"\" \u4e2d", u"[a][b c][d\"e][f\\\\x][][\u4e2d]", 0},
      {u"hex 61ff62c3", u"a\ufffdb\ufffd", 0},  // invalid UTF-8 becomes U+FFFD
      {u"hex 00", std::u16string(1, u'\0'), 0},
      {u"cwd", Widen(folder), 0},  // started in the program's folder
      {u"stdin", u"stdin:0", 0},   // no input: reads end of file at once
      {u"out partial die", u"partial", -1},  // no exit code when killed by a signal
      {u"", u"", 0},
  };
  for (const auto& row : rows) {
    std::u16string id = u"r" + row.args;
    runner_->Run(id, row.args, u"control", 0);
    RunResult r = box_.WaitFor(id);
    EXPECT_EQ(r.code, row.code) << Narrow(row.args);
    EXPECT_EQ(r.Text(), row.out) << Narrow(row.args) << " -> " << Narrow(r.Text());
  }
}

TEST_F(RunnerChildTest, OutputIsDrainedAndKeptToTheReplyCapacity) {
  // Like a handler's reply, a child's output keeps at most capacity - 1 units; the rest is read
  // and dropped, so a child writing without end neither blocks nor fills the memory.
  const size_t keep = kRunOutputCapacity - 1;
  struct Row {
    std::u16string args;
    int32_t code;
    std::u16string out;
  } rows[] = {
      {u"big 3000000 out END exit 4", 4, std::u16string(keep, u'x')},
      {u"big 262140 out END", 0, std::u16string(keep - 3, u'x') + u"END"},
      {u"big 262141 out END", 0, std::u16string(keep - 2, u'x') + u"EN"},
      // The last unit that fits would be half of a surrogate pair: neither half is kept.
      {u"big 262142 hex f09f9880", 0, std::u16string(keep - 1, u'x')},
  };
  for (const auto& row : rows) {
    runner_->Run(row.args, row.args, u"query", 0);
    RunResult r = box_.WaitFor(row.args, 20000ms);
    EXPECT_EQ(r.code, row.code) << Narrow(row.args);
    EXPECT_EQ(r.Text().size(), row.out.size()) << Narrow(row.args);
    EXPECT_TRUE(r.Text() == row.out) << Narrow(row.args);
  }
}

TEST_F(RunnerChildTest, MissingExecutableFailsToStart) {
  MakeRunner(u"no_such_cli");
  for (std::u16string lane : {u"control", u"query"}) {
    runner_->Run(lane, u"out x", lane, 0);
    RunResult r = box_.WaitFor(lane);
    EXPECT_EQ(r.code, kRunCodeStartFailed);
    EXPECT_EQ(r.Text(), u"启动失败：同目录找不到 no_such_cli");
  }
}

// A cancelled or timed-out child is killed and reaped; its exit is not reported again.
TEST_F(RunnerChildTest, CancelledOrTimedOutChildIsKilledAndReaped) {
  struct Row {
    const char* name;
    std::u16string_view lane;
    int64_t timeoutMs;  // 0: cancelled instead
  } rows[] = {{"cancel control", u"control", 0},
              {"cancel query", u"query", 0},
              {"timeout control", u"control", 300},
              {"timeout query", u"query", 300}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string pidPath = PidFile("child" + std::to_string(n));
    std::u16string id = Id(u"k", n++);
    auto start = Clock::now();
    runner_->Run(id, u"pidfile \"" + Widen(pidPath) + u"\" out early sleep 30000", row.lane,
                 row.timeoutMs);
    if (row.timeoutMs == 0) {
      const pid_t pid = WaitPid(pidPath);
      ASSERT_GT(pid, 0);
      const std::vector<pid_t> children = Children();
      EXPECT_NE(std::find(children.begin(), children.end(), pid), children.end());
      runner_->Cancel(id);
    }
    // A busy machine may let the time-out kill the child before it wrote its pid file; the
    // answer and the reaping below hold either way.
    RunResult r = box_.WaitFor(id, 30000ms);
    EXPECT_EQ(r.code, row.timeoutMs ? kRunCodeTimeout : kRunCodeCanceled);
    EXPECT_EQ(r.Text(), row.timeoutMs ? kRunTextTimeout : kRunTextCanceled);
    // Answered without waiting for the child's 30 s.
    EXPECT_LT(Clock::now() - start, 25000ms);
    // The lane thread reaps the child soon after the kill: no child of this process is left.
    auto limit = Clock::now() + 30000ms;
    while (!Children().empty() && Clock::now() < limit) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(Children().empty());
    runner_->Run(id + u"next", u"out next", u"control", 0);
    EXPECT_EQ(box_.WaitFor(id + u"next").Text(), u"next");
    EXPECT_EQ(box_.Count(id), 1u);
    std::remove(pidPath.c_str());
  }
  ASSERT_TRUE(Drain(*runner_));
  for (int i = 0; i < n; ++i) EXPECT_EQ(box_.Count(Id(u"k", i)), 1u);
}

TEST_F(RunnerChildTest, ShutdownKillsRunningChildren) {
  std::string pidPath = PidFile("shutdown");
  runner_->Run(u"long", u"pidfile \"" + Widen(pidPath) + u"\" sleep 30000", u"control", 0);
  pid_t pid = WaitPid(pidPath);
  ASSERT_GT(pid, 0);
  runner_->Run(u"queued", u"out never", u"control", 0);
  runner_->SetClosing();
  runner_->Shutdown();
  EXPECT_EQ(box_.WaitFor(u"queued", 100ms).code, kRunCodeClosing);
  RunResult r = box_.WaitFor(u"long", 3000ms);
  EXPECT_EQ(r.code, kRunCodeCanceled);
  ASSERT_TRUE(Drain(*runner_, 3000ms));
  EXPECT_TRUE(ProcessGone(pid));
  std::remove(pidPath.c_str());
}

}  // namespace
