// The command line with files that are not plain regular files (pipes, FIFOs, /proc, devices),
// names that are not UTF-8, and outputs that must appear whole or not at all. Linux only: the
// Windows build has none of these.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/cli_harness.h"

namespace {

using harness::CliCase;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Runs quenlar while a thread feeds `bytes` into a FIFO it reads; the writer waits for the reader
// as any FIFO writer does.
harness::CliRun RunWithFifo(const std::vector<std::string>& args, const std::string& fifo, const std::string& bytes) {
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fd);
  });
  harness::CliRun run = harness::RunQuenlar(args);
  writer.join();
  return run;
}

// FIFOs, /proc files and devices are read to their end (they report size 0), within the same
// 512 MiB limit.
TEST(CliStreams, ReadToTheirEnd) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "no FIFOs or /proc on Windows";
  const std::string dir = harness::FixtureDir();
  const std::string fifo = dir + "/fifo";
  struct Row {
    std::vector<std::string> args;  // "{fifo}" is the FIFO
    std::string fed;
    std::string out;
    int code;
  };
  std::string big(3 << 20, 'q');  // more than one piece of the file commands and one pipe buffer
  std::string bigB64;
  {
    harness::WriteFixture("big.bin", big);
    bigB64 = harness::RunQuenlar({"--b64", "--file", dir + "/big.bin"}).out;
    bigB64.resize(bigB64.size() - 2);
  }
  const Row rows[] = {
      {{"--b64", "--file", "{fifo}"}, "hello", "aGVsbG8=\r\n", 0},
      {{"--b64", "--file", "{fifo}"}, "", "\r\n", 0},
      {{"--b64", "--decode", "--file", "{fifo}"}, "5Lit5paH", "中文\r\n", 0},
      {{"--b64", "--decode", "--file", "{fifo}", "--out-file", "{tmp}/o.bin"}, bigB64,
       "已解码写入文件：{tmp}/o.bin\r\n", 0},
      {{"--b64", "--decode", "--file", "{fifo}", "--out-file", "{tmp}/bad.bin"}, "YQ!=",
       "错误: Base64 非法：包含非法字符（位置 3）\r\n", 3},
      {{"--jsonfmt", "--op", "minify", "--file", "{fifo}"}, "\xEF\xBB\xBF[1, {\"a\" : 2}]", "[1,{\"a\":2}]\r\n", 0},
      {{"--lines", "--op", "sort", "--file", "{fifo}"}, "b\na\n", "a\r\nb\r\n", 0},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(a == "{fifo}" ? fifo : harness::Expand(a));
    harness::CliRun run = RunWithFifo(args, fifo, row.fed);
    EXPECT_EQ(run.out, harness::Expand(row.out)) << row.args[0] << " " << row.args.back();
    EXPECT_EQ(run.code, row.code) << row.args[0] << " " << row.args.back();
    unlink(fifo.c_str());
  }
  EXPECT_EQ(Slurp(dir + "/o.bin"), big);
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.bin"));

  // /proc files report size 0 and have content; a device that never ends meets the limit.
  const std::string version = Slurp("/proc/version");
  ASSERT_FALSE(version.empty());
  harness::WriteFixture("version", version);
  const std::string expected = harness::RunQuenlar({"--b64", "--file", dir + "/version"}).out;
  const CliCase more[] = {
      {{"--b64", "--file", "/proc/version"}, expected, 0},
      {{"--lines", "--file", "/dev/zero"}, "错误: 文件过大\r\n", 3},
      {{"--b64", "--file", "/dev/zero"}, "错误: 文件过大或无法读取大小（上限 512MB）\r\n", 3},
      {{"--b64", "--decode", "--file", "/dev/null", "--out-file", "{tmp}/none.bin"},
       "已解码写入文件：{tmp}/none.bin\r\n", 0},
  };
  harness::ExpectCliCases(more);
  EXPECT_EQ(Slurp(dir + "/none.bin"), "");
}

// Names are bytes: a name that is not UTF-8 reaches the file system as it was given, and is shown
// with one U+FFFD per such byte. The file whose name is the U+FFFD form must not be the one used.
TEST(CliNames, BytesThatAreNotUtf8ReachTheFileSystem) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "Windows names are UTF-16";
  const std::string dir = harness::FixtureDir();
  harness::WriteFixture("n\xFF", "ff");
  harness::WriteFixture("n\xEF\xBF\xBD", "replacement");
  harness::WriteFixture("a\xE4\xB8.b64", "YWJj");
  const CliCase rows[] = {
      {{"--b64", "--file", "{tmp}/n\xFF"}, "ZmY=\r\n", 0},
      {{"--b64", "--file={tmp}/n\xFF"}, "ZmY=\r\n", 0},
      {{"--lines", "--file", "{tmp}/n\xFF"}, "ff\r\n", 0},
      {{"--b64", "--file", "{tmp}/n\xFE"}, "错误: 无法打开输入文件\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/a\xE4\xB8.b64", "--out-file", "{tmp}/o\xE4\xB8\xFF"},
       "已解码写入文件：{tmp}/o\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\r\n", 0},
      // Text keeps the lenient rule: one U+FFFD for the two bytes of a cut character.
      {{"--b64", "--text", "a\xE4\xB8"}, "Ye+/vQ==\r\n", 0},
  };
  harness::ExpectCliCases(rows);
  EXPECT_EQ(Slurp(dir + "/o\xE4\xB8\xFF"), "abc");
  EXPECT_EQ(Slurp(dir + "/n\xEF\xBF\xBD"), "replacement");
}

// An output file appears whole or not at all: a decode that fails late leaves an existing file as
// it was and no temporary file behind; a successful one keeps the file's permissions.
TEST(CliOutFile, ReplacedOnlyOnSuccess) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "permissions and FIFOs are POSIX";
  const std::string dir = harness::FixtureDir();
  std::string late(8 << 20, 'A');
  late += "!";
  harness::WriteFixture("late.b64", late);
  // Blanks make the output much shorter than the room reserved for it.
  harness::WriteFixture("good.b64", "YW\nJj" + std::string(4000, '\n'));
  const std::string keep = harness::WriteFixture("keep.bin", "old");
  ASSERT_EQ(chmod(keep.c_str(), 0604), 0);
  const CliCase rows[] = {
      {{"--b64", "--decode", "--file", "{tmp}/late.b64", "--out-file", "{tmp}/keep.bin"},
       "错误: Base64 非法：包含非法字符（位置 8388609）\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/late.b64", "--out-file", "{tmp}/new.bin"},
       "错误: Base64 非法：包含非法字符（位置 8388609）\r\n", 3},
  };
  harness::ExpectCliCases(rows);
  EXPECT_EQ(Slurp(keep), "old");
  EXPECT_FALSE(std::filesystem::exists(dir + "/new.bin"));
  EXPECT_EQ(EntriesIn(dir), 3u);

  const CliCase good[] = {
      {{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", "{tmp}/keep.bin"},
       "已解码写入文件：{tmp}/keep.bin\r\n", 0},
  };
  harness::ExpectCliCases(good);
  EXPECT_EQ(Slurp(keep), "abc");
  struct stat st;
  ASSERT_EQ(stat(keep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(EntriesIn(dir), 3u);
}

// An output that is not a regular file, or is the file the program's own standard output goes
// to, is written where it is, in its place among what the shell writes there: never replaced by a
// renamed temporary file, which would drop everything written to it before and after.
TEST(CliOutFile, StreamsAndOwnOutputAreWrittenInPlace) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "shell redirections and /proc are POSIX";
  const std::string dir = harness::FixtureDir();
  harness::WriteFixture("in.b64", "YWJj");
  const char* exe = getenv("QUENLAR_TEST_EXE");
  setenv("QUENLAR_UNDER_TEST", exe && *exe ? exe : QUENLAR_EXE, 1);
  struct Row {
    std::string target;    // the --out-file value
    std::string before;    // shell run in the fixture folder first
    std::string log;       // what standard output (redirected to a file) holds after
    std::string file;      // a file and what it holds after ("" = no check)
    std::string content;
  };
  const std::string done = "\u5df2\u89e3\u7801\u5199\u5165\u6587\u4ef6\uff1a";
  const Row rows[] = {
      {"o.bin", "", "header\n" + done + "o.bin\r\ntrailer\n", "o.bin", "abc"},
      {"/dev/stdout", "", "header\nabc" + done + "/dev/stdout\r\ntrailer\n", "", ""},
      {"/proc/self/fd/1", "", "header\nabc" + done + "/proc/self/fd/1\r\ntrailer\n", "", ""},
      {"log", "", "header\nabc" + done + "log\r\ntrailer\n", "", ""},
      {"/dev/null", "", "header\n" + done + "/dev/null\r\ntrailer\n", "", ""},
      {"fifo", "mkfifo fifo; cat fifo > fifo.out &", "header\n" + done + "fifo\r\ntrailer\n", "fifo.out", "abc"},
      // A link stays a link: the file it names is replaced.
      {"link", "echo old > real; ln -s real link;", "header\n" + done + "link\r\ntrailer\n", "real", "abc"},
      // A link to a file not there yet is created through the link.
      {"dangling", "ln -s made dangling;", "header\n" + done + "dangling\r\ntrailer\n", "made", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    std::filesystem::remove_all(dir + "/w");
    std::filesystem::create_directory(dir + "/w");
    const std::string command = "cd '" + dir + "/w' && " + row.before +
                                " { echo header; \"$QUENLAR_UNDER_TEST\" --b64 --decode --file ../in.b64 --out-file '" +
                                row.target + "' < /dev/null; echo trailer; } > log; wait";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string log = Slurp(dir + "/w/log");
    EXPECT_EQ(log, harness::Expand(row.log));
    if (!row.file.empty()) {
      EXPECT_EQ(Slurp(dir + "/w/" + row.file), row.content);
    }
    struct stat st;
    if (row.target == "link" || row.target == "dangling") {
      ASSERT_EQ(lstat((dir + "/w/" + row.target).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

}  // namespace
