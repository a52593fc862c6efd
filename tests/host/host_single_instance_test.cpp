// The single-instance gate: record framing, hand-over, stale sockets and a hung first instance.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/core/host_messages.h"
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
  GateResult first = RunSingleInstanceGate(dir.path.string(), u"GateTool", u"first");
  ASSERT_FALSE(first.handedOver);
  ASSERT_GE(first.listenFd, 0);
  EXPECT_TRUE(fs::is_socket(dir.path / "Corvela.Single.GateTool"));

  pid_t child = fork();
  if (child == 0) {
    GateResult second = RunSingleInstanceGate(dir.path.string(), u"GateTool", u"--gui x");
    _exit(second.handedOver && second.listenFd < 0 ? 0 : 1);
  }
  ActivationReader reader;
  EXPECT_EQ(ReceiveOne(first.listenFd, reader), ActivationReader::State::Complete);
  EXPECT_EQ(reader.Tag(), ActivationTag);
  EXPECT_EQ(reader.Data(), EncodeActivation(ActivationTag, u"--gui x").substr(8));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Another tool's name passes its own gate.
  GateResult other = RunSingleInstanceGate(dir.path.string(), u"OtherTool", u"");
  EXPECT_FALSE(other.handedOver);
  EXPECT_GE(other.listenFd, 0);
  close(other.listenFd);
  close(first.listenFd);
}

TEST(SingleInstanceGate, HungFirstInstanceCostsAtMostTwoSeconds) {
  TempFolder dir;
  GateResult first = RunSingleInstanceGate(dir.path.string(), u"HungTool", u"");
  ASSERT_GE(first.listenFd, 0);
  pid_t child = fork();
  if (child == 0) {
    // Never accepts: the connection sits in the backlog and no answer comes.
    auto start = std::chrono::steady_clock::now();
    GateResult second = RunSingleInstanceGate(dir.path.string(), u"HungTool", u"x");
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    _exit(second.handedOver && ms >= 1500 && ms < 3500 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(first.listenFd);
}

TEST(SingleInstanceGate, StaleSocketOfAKilledInstanceIsRecovered) {
  TempFolder dir;
  pid_t child = fork();
  if (child == 0) {
    GateResult g = RunSingleInstanceGate(dir.path.string(), u"StaleTool", u"");
    _exit(g.listenFd >= 0 ? 0 : 1);  // dies holding the lock; the socket file stays
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::is_socket(dir.path / "Corvela.Single.StaleTool"));
  GateResult next = RunSingleInstanceGate(dir.path.string(), u"StaleTool", u"");
  EXPECT_FALSE(next.handedOver);
  EXPECT_GE(next.listenFd, 0);
  close(next.listenFd);
}

TEST(SingleInstanceGate, NoFolderMeansNoGate) {
  GateResult g = RunSingleInstanceGate("", u"Tool", u"");
  EXPECT_FALSE(g.handedOver);
  EXPECT_LT(g.listenFd, 0);
  EXPECT_FALSE(GateFolder().empty());
}

}  // namespace
}  // namespace WebView2ToolHost
