// What standard output carries: the JSON envelope is always UTF-8 text while plain output keeps
// the bytes as they are, and a reader that goes away ends the output, not the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "frontend/cli_output.h"
#include "harness/cli_harness.h"
#include "platform/output.h"

extern char** environ;

namespace {

using harness::CliCase;

// Bytes that are not UTF-8 (a stray byte, a cut sequence, an encoded surrogate, an overlong form
// and one above U+10FFFF) become one U+FFFD per maximal part inside the envelope; plain text
// keeps them.
TEST(CliEnvelope, InvalidUtf8BecomesReplacementCharacter) {
  harness::WriteFixture("ff.txt", "a\n\xFF\n");
  harness::WriteFixture("cut.txt", "\xE4\xB8\n\xE4\xB8\xAD\n");
  harness::WriteFixture("s.json", "[\"\xED\xA0\x80\",\"\xE0\x80\xAF\",\"\xF4\x90\x80\x80\",\"\xE4\xB8\xAD\"]");
  const std::string fffd = "\xEF\xBF\xBD";
  const CliCase rows[] = {
      {{"--lines", "--file", "{tmp}/ff.txt", "--json"},
       "{\"ok\":true,\"tool\":\"lines\",\"lines\":2,\"result\":\"a\\r\\n" + fffd + "\\r\\n\"}\r\n", 0},
      {{"--lines", "--file", "{tmp}/ff.txt"}, "a\r\n\xFF\r\n", 0},
      {{"--lines", "--file", "{tmp}/cut.txt", "--json"},
       "{\"ok\":true,\"tool\":\"lines\",\"lines\":2,\"result\":\"" + fffd + "\\r\\n中\\r\\n\"}\r\n", 0},
      {{"--jsonfmt", "--op", "minify", "--file", "{tmp}/s.json", "--json"},
       "{\"ok\":true,\"tool\":\"json\",\"op\":\"minify\",\"result\":\"[\\\"" + fffd + fffd + fffd + "\\\",\\\"" + fffd +
           fffd + fffd + "\\\",\\\"" + fffd + fffd + fffd + fffd + "\\\",\\\"中\\\"]\"}\r\n",
       0},
      {{"--jsonfmt", "--op", "minify", "--file", "{tmp}/s.json"},
       "[\"\xED\xA0\x80\",\"\xE0\x80\xAF\",\"\xF4\x90\x80\x80\",\"\xE4\xB8\xAD\"]\r\n", 0},
  };
  harness::ExpectCliCases(rows);
}

// A string written in pieces keeps a character cut between two pieces whole; one left unfinished
// at the end becomes U+FFFD.
TEST(CliEnvelope, SequenceCutBetweenPieces) {
  struct Row {
    std::vector<std::string> pieces;
    std::string out;
  };
  const Row rows[] = {
      {{"a\xE4", "\xB8\xAD" "b"}, "a中b"},
      {{"\xF0", "\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
      {{"a\xE4\xB8"}, "a\xEF\xBF\xBD"},
      {{"\xE4", "x"}, "\xEF\xBF\xBDx"},
      {{"\"\xFF", "\n"}, "\\\"\xEF\xBF\xBD\\n"},
  };
  for (const Row& row : rows) {
    std::string sink;
    platform::SetOutputCaptureForTest(&sink);
    for (const std::string& piece : row.pieces) frontend::WriteJsonBytesPart(piece);
    frontend::EndJsonBytesParts();
    platform::SetOutputCaptureForTest(nullptr);
    EXPECT_EQ(sink, row.out);
  }
}

// Runs the program with standard output into a pipe whose reader is already gone; its exit code.
int RunWithClosedReader(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  close(fds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* exe = getenv("QUENLAR_TEST_EXE");
  std::vector<std::string> storage = {exe && *exe ? exe : QUENLAR_EXE};
  for (const std::string& a : args) storage.push_back(harness::Expand(a));
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A reader that is gone ends the output quietly and the run with its own code, never with the
// signal's 141; an output file whose reader goes away is a failed write.
TEST(CliClosedReader, RunEndsWithItsOwnCode) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "POSIX pipes and FIFOs";
  harness::WriteFixture("bad.b64", "YWJ");
  struct Row {
    std::vector<std::string> args;
    int code;
  };
  const Row rows[] = {
      {{"--uuid", "10000"}, 0},
      {{"--b64", "--text", "abc"}, 0},
      {{"--b64", "--json", "--text", "abc"}, 0},
      {{"--lines"}, 2},
      {{"--b64", "--decode", "--file", "{tmp}/bad.b64", "--out-file", "{tmp}/o.bin"}, 3},
      {{"--b64", "--decode", "--text", "YWJ"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args.back());
    EXPECT_EQ(RunWithClosedReader(row.args), row.code);
  }

  // An output FIFO whose reader leaves after the first byte; the output is larger than a pipe
  // holds, so the writer meets the closed end.
  const std::string dir = harness::FixtureDir();
  std::string b64;
  for (int i = 0; i < (1 << 20); ++i) b64 += "QUJD";
  harness::WriteFixture("big.b64", b64);
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string exe = getenv("QUENLAR_TEST_EXE") && *getenv("QUENLAR_TEST_EXE") ? getenv("QUENLAR_TEST_EXE") : QUENLAR_EXE;
  std::vector<std::string> storage = {exe, "--b64", "--decode", "--file", dir + "/big.b64", "--out-file", fifo};
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  // The first byte proves the writer is there; then the reader leaves. A writer of our own keeps
  // the read from seeing an end before the program has opened the FIFO.
  const int keepOpen = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(keepOpen, 0);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
  char first;
  ASSERT_EQ(read(reader, &first, 1), 1);
  EXPECT_EQ(first, 'A');
  close(reader);
  close(keepOpen);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(out, "错误: 写入输出文件失败\r\n");
}

}  // namespace
