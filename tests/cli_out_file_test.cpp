// What an output file's target goes through: it is never emptied or touched before the input is
// known good, a replacement is private until it takes the target's place and then has the
// target's owner, permissions and links, a file the caller may not write is refused, and an
// interrupted run leaves nothing behind. Set-ups that need root (a mount, another user) skip
// with the reason elsewhere. POSIX only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "text/utf8.h"
#include "platform/files.h"

namespace {

const char* const kBadB64 = "YWJ";  // fails at its end: the last bits are not zero
const char* const kFault = "错误: Base64 非法：结尾多余位不为 0（不是规范编码）\r\n";

std::string Exe() {
  const char* exe = getenv("QUENLAR_TEST_EXE");
  return exe && *exe ? exe : QUENLAR_EXE;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program as the user nobody from a copy it may execute; output and exit code.
harness::CliRun RunAsNobody(const std::vector<std::string>& args) {
  const std::string copy = harness::FixtureDir() + "/quenlar-copy";
  if (!std::filesystem::exists(copy)) {
    std::filesystem::copy_file(Exe(), copy);
    chmod(copy.c_str(), 0755);
  }
  std::string command = "runuser -u nobody -- " + Quote(copy);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " < /dev/null 2> /dev/null";
  harness::CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Every way a target can be taken, run twice: malformed input first (the target must keep
// every byte and every attribute), then good input (the new bytes, with the attributes kept, or
// the refusal). Rows that need root or another user skip with the reason when not root.
TEST(CliOutFile, TargetsKeepDataOwnerModeAndLinks) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "owners, modes and mounts are POSIX";
  const bool root = geteuid() == 0;
  const std::string dir = harness::FixtureDir();
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  const uid_t nobody = 65534;
  struct Row {
    const char* name;
    bool needsRoot;
    bool asNobody;  // run as another user than the target's owner
    // Prepares the folder (inside dir) and answers the target's path.
    std::function<std::string(const std::string&)> setUp;
    std::string goodOut;  // "{t}" is the target path
    int goodCode;
    bool replaced;        // the good run writes the new bytes
    uid_t owner;
    mode_t mode;
    nlink_t links;
  };
  auto plain = [](const std::string& d, mode_t folderMode, mode_t fileMode, uid_t owner) {
    std::filesystem::create_directories(d);
    const std::string t = d + "/t";
    harness::WriteFixture(std::filesystem::relative(t, harness::FixtureDir()).string(), "PRECIOUS");
    chmod(t.c_str(), fileMode);
    if (owner != 0) (void)!chown(t.c_str(), owner, static_cast<gid_t>(-1));
    chmod(d.c_str(), folderMode);
    return t;
  };
  const std::string done = "已解码写入文件：{t}\r\n";
  const Row rows[] = {
      {"own file, own folder", false, false, [&](const std::string& d) { return plain(d, 0755, 0640, 0); }, done, 0,
       true, 0, 0640, 1},
      {"second hard link", false, false,
       [&](const std::string& d) {
         const std::string t = plain(d, 0755, 0604, 0);
         link(t.c_str(), (d + "/other").c_str());
         return t;
       },
       done, 0, true, 0, 0604, 2},
      {"file of another user, replaced by root", true, false, [&](const std::string& d) { return plain(d, 0755, 0640, nobody); },
       done, 0, true, nobody, 0640, 1},
      {"folder the caller may not write", true, true, [&](const std::string& d) { return plain(d, 0755, 0666, 0); }, done, 0,
       true, 0, 0666, 1},
      {"writable file of another user in a shared folder", true, true,
       [&](const std::string& d) { return plain(d, 0777, 0666, 0); }, done, 0, true, 0, 0666, 1},
      {"read-only file of another user in a shared folder", true, true,
       [&](const std::string& d) { return plain(d, 0777, 0444, 0); }, "错误: 无法创建输出文件\r\n", 3, false, 0, 0444, 1},
      {"file system without a free inode", true, false,
       [&](const std::string& d) {
         std::filesystem::create_directories(d);
         if (mount("none", d.c_str(), "tmpfs", 0, "size=1m,nr_inodes=3") != 0) return std::string();
         const std::string t = d + "/t";
         harness::WriteFixture(std::filesystem::relative(t, harness::FixtureDir()).string(), "PRECIOUS");
         chmod(t.c_str(), 0644);
         // Takes the last inode.
         harness::WriteFixture(std::filesystem::relative(d + "/filler", harness::FixtureDir()).string(), "");
         return t;
       },
       done, 0, true, 0, 0644, 1},
  };
  harness::WriteFixture("bad.b64", kBadB64);
  harness::WriteFixture("good.b64", "YWJj");
  chmod((dir + "/bad.b64").c_str(), 0644);
  chmod((dir + "/good.b64").c_str(), 0644);
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && !root) {
      std::printf("skipped \"%s\": needs root (a mount or another user)\n", row.name);
      continue;
    }
    const std::string d = dir + "/case" + std::to_string(n++);
    const std::string t = row.setUp(d);
    ASSERT_FALSE(t.empty()) << "set-up failed";
    const size_t entries = EntriesIn(d);
    auto run = [&](const char* input) {
      std::vector<std::string> args = {"--b64", "--decode", "--file", dir + "/" + input, "--out-file", t};
      return row.asNobody ? RunAsNobody(args) : harness::RunQuenlar(args);
    };
    harness::CliRun bad = run("bad.b64");
    EXPECT_EQ(bad.out, kFault);
    EXPECT_EQ(bad.code, 3);
    EXPECT_EQ(harness::ReadWholeFile(t), "PRECIOUS");
    harness::CliRun good = run("good.b64");
    std::string expected = row.goodOut;
    if (const size_t at = expected.find("{t}"); at != std::string::npos) expected.replace(at, 3, t);
    EXPECT_EQ(good.out, expected);
    EXPECT_EQ(good.code, row.goodCode);
    EXPECT_EQ(harness::ReadWholeFile(t), row.replaced ? "abc" : "PRECIOUS");
    const struct stat st = StatOf(t);
    EXPECT_EQ(st.st_uid, row.owner);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(st.st_nlink, row.links);
    if (row.links > 1) {
      EXPECT_EQ(harness::ReadWholeFile(d + "/other"), "abc");
    }
    // Nothing left beside it.
    EXPECT_EQ(EntriesIn(d), entries);
    umount2(d.c_str(), MNT_DETACH);
  }
}

// Targets written where they are (a FIFO, a device, standard output) and links to files not
// there yet see nothing of an input that turns out malformed, however late the fault.
TEST(CliOutFile, DirectTargetsWaitForGoodInput) {
  if (harness::TargetIsWindows()) GTEST_SKIP() << "FIFOs, /dev and links are POSIX";
  const std::string dir = harness::FixtureDir();
  std::string late(8 << 20, 'A');  // 6 MiB of decoded bytes before the fault
  late += "!";
  harness::WriteFixture("late.b64", late);
  harness::WriteFixture("bad.b64", kBadB64);
  harness::WriteFixture("good.b64", "YWJj");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);  // no reader: opening it would wait
  ASSERT_EQ(symlink("made", (dir + "/dangling").c_str()), 0);
  const std::string lateFault = "错误: Base64 非法：包含非法字符（位置 8388609）\r\n";
  const harness::CliCase rows[] = {
      {{"--b64", "--decode", "--file", "{tmp}/bad.b64", "--out-file", "{tmp}/fifo"}, kFault, 3},
      {{"--b64", "--decode", "--file", "{tmp}/late.b64", "--out-file", "{tmp}/fifo"}, lateFault, 3},
      {{"--b64", "--decode", "--file", "{tmp}/late.b64", "--out-file", "/dev/stdout"}, lateFault, 3},
      {{"--b64", "--decode", "--file", "{tmp}/late.b64", "--out-file", "/proc/self/fd/1"}, lateFault, 3},
      {{"--b64", "--decode", "--file", "{tmp}/bad.b64", "--out-file", "{tmp}/dangling"}, kFault, 3},
      {{"--b64", "--decode", "--file", "{tmp}/late.b64", "--out-file", "{tmp}/dangling"}, lateFault, 3},
      // A device that takes no byte: the input is good, the write fails.
      {{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", "/dev/full"}, "错误: 写入输出文件失败\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", "/dev/stdout"}, "abc已解码写入文件：/dev/stdout\r\n", 0},
  };
  harness::ExpectCliCases(rows);
  EXPECT_FALSE(std::filesystem::exists(dir + "/made"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling"));
  EXPECT_EQ(EntriesIn(dir), 5u);
}

// A temporary file is private while it fills, and a run stopped by SIGINT, SIGTERM or SIGHUP
// removes it before it ends as the signal says. The output is begun in a child process that then
// waits; the test signals it once the temporary file is there.
TEST(ReplacementFile, PrivateWhileWrittenAndRemovedOnSignals) {
  const std::string dir = harness::FixtureDir();
  const std::string target = harness::WriteFixture("t", "PRECIOUS");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::ReplacementFile file;
      const bool ok = file.Open(target, platform::FileKinds::AlsoStreams) && file.WritesAhead() &&
                      platform::WriteAll(file.Output(), "new", 3);
      const char c = ok ? '1' : '0';
      (void)!write(ready[1], &c, 1);
      char wait;
      (void)!read(hold[0], &wait, 1);  // never arrives: the signal ends the process
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, '1');
    // The one other entry is the temporary file, readable by its owner only.
    std::string temp;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().string() != target) temp = e.path().string();
    }
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(StatOf(temp).st_mode & 0777, 0600u);
    ASSERT_EQ(kill(child, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    close(ready[0]);
    close(hold[1]);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(EntriesIn(dir), 1u);
    EXPECT_EQ(harness::ReadWholeFile(target), "PRECIOUS");
  }
}

}  // namespace

namespace {

// The Windows build: device names are written directly (and see nothing of malformed input),
// the console's names fail when the run has no console, a read-only file is refused, and names
// longer than MAX_PATH, with room for no longer temporary name, are written. Runs against the
// Windows executable (under Wine).
TEST(CliOutFileWindows, DevicesReadOnlyAndLongNames) {
  if (!harness::TargetIsWindows()) GTEST_SKIP() << "Windows device names and path limits";
  const std::string dir = harness::FixtureDir();
  harness::WriteFixture("good.b64", "YWJj");
  harness::WriteFixture("bad.b64", kBadB64);
  const std::string readOnly = harness::WriteFixture("ro.bin", "PRECIOUS");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string folder = std::string(100, 'd');
  std::filesystem::create_directories(dir + "/" + folder);
  std::vector<std::string> names;
  for (size_t total : {245u, 258u, 300u}) {
    const size_t used = dir.size() + 1 + folder.size() + 1;
    names.push_back(dir + "/" + folder + "/" + std::string(total > used ? total - used : 1, 'x'));
  }
  const std::string done = "已解码写入文件：";
  std::vector<harness::CliCase> rows;
  for (const char* device : {"NUL", "nul", "nul.txt", "C:\\nul", "\\\\.\\NUL"}) {
    rows.push_back({{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", device}, done + device + "\r\n", 0});
    rows.push_back({{"--b64", "--decode", "--file", "{tmp}/bad.b64", "--out-file", device}, kFault, 3});
  }
  // The harness gives the run pipes and no console.
  for (const char* console : {"CON", "con", "CONOUT$", "C:\\x\\con.txt"}) {
    rows.push_back({{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", console}, "错误: 无法创建输出文件\r\n", 3});
    rows.push_back({{"--b64", "--decode", "--file", "{tmp}/bad.b64", "--out-file", console}, kFault, 3});
  }
  rows.push_back({{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", "{tmp}/ro.bin"},
                  "错误: 无法创建输出文件\r\n", 3});
  for (const std::string& name : names) {
    rows.push_back({{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", name}, done + name + "\r\n", 0});
  }
  // A replaced file gives others what it gave them. Wine keeps no access list of its own but
  // shows it in the Unix mode, giving the group the user's bits and execution with reading, so
  // only the others' bits are the target's.
  const mode_t modes[] = {0600, 0640, 0644, 0666};
  for (mode_t mode : modes) {
    const std::string name = "mode" + std::to_string(mode);
    ASSERT_EQ(chmod(harness::WriteFixture(name, "PRECIOUS").c_str(), mode), 0);
    rows.push_back({{"--b64", "--decode", "--file", "{tmp}/good.b64", "--out-file", "{tmp}/" + name},
                    done + "{tmp}/" + name + "\r\n", 0});
  }
  harness::ExpectCliCases(rows);
  for (mode_t mode : modes) {
    const std::string name = dir + "/mode" + std::to_string(mode);
    EXPECT_EQ(harness::ReadWholeFile(name), "abc");
    EXPECT_EQ(StatOf(name).st_mode & 07, (mode & 06) ? (mode & 06) | 01 : 0) << std::oct << mode;
  }
  EXPECT_EQ(harness::ReadWholeFile(readOnly), "PRECIOUS");
  for (const std::string& name : names) EXPECT_EQ(harness::ReadWholeFile(name), "abc") << name.size();
  // No temporary file left beside them.
  EXPECT_EQ(EntriesIn(dir + "/" + folder), names.size());

  // With a console: cmd on a pseudo-terminal (script(1)) has one, and the program, started from
  // it and waited for, writes the console's names there, only once the input is known good.
  // (Wine gives the program its parent's console at the start, so the attach a program of the
  // GUI subsystem makes on Windows when its output is redirected is not seen here.)
  const char* launcher = getenv("QUENLAR_TEST_LAUNCHER");
  if (!launcher || !*launcher || system("command -v script > /dev/null 2>&1") != 0) {
    std::printf("skipped the console rows: they need Wine and script(1)\n");
    return;
  }
  std::string exe = "Z:" + Exe();
  for (char& c : exe) c = c == '/' ? '\\' : c;
  struct ConsoleRow {
    const char* input;
    const char* name;
    int code;
    bool shown;  // the decoded bytes reach the console
  };
  const ConsoleRow consoleRows[] = {
      {"good.b64", "CON", 0, true}, {"good.b64", "CONOUT$", 0, true}, {"bad.b64", "CON", 3, false}};
  for (const ConsoleRow& row : consoleRows) {
    SCOPED_TRACE(std::string(row.input) + " " + row.name);
    const std::string inner = std::string(launcher) + " cmd /c 'start /wait \"\" " + exe + " --b64 --decode --file " +
                              row.input + " --out-file " + row.name + "'";
    const std::string command = "cd " + Quote(dir) + " && script -qec " + Quote(inner) + " /dev/null < /dev/null";
    std::string screen;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) screen.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, row.code) << screen;
    EXPECT_EQ(screen.find(row.shown ? "abc" : "ab") != std::string::npos, row.shown) << screen;
  }
}

}  // namespace

namespace {

// The page's `write` and `b64save` under the same rules: a file the caller may not write is
// refused with code 3 and kept; a file of another user the caller may write keeps its owner; a
// second hard link stays joined. Calls as another user run in a child process that takes that
// user's identity (root only).
TEST(PageWrite, KeepsOwnerModeAndLinksOrRefuses) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the calls run as the user nobody";
  const std::string dir = harness::FixtureDir();
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);  // not sticky: others may rename over its files
  const uid_t nobody = 65534;
  struct Row {
    const char* file;
    mode_t mode;
    bool asNobody;
    const char* line;  // "{t}" is the file
    std::string reply;
    int code;
    std::string content;
    nlink_t links;
  };
  const std::string failed = "{\"ok\":false,\"message\":\"写入文件失败\"}";
  const Row rows[] = {
      {"ro.txt", 0444, true, "--ui write --path {t} --text new", failed, 3, "PRECIOUS", 1},
      {"ro.bin", 0444, true, "--ui b64save --path {t} --text YWJj", failed, 3, "PRECIOUS", 1},
      {"shared.txt", 0666, true, "--ui write --path {t} --text new",
       "{\"ok\":true,\"path\":\"{t}\",\"bytes\":3,\"message\":\"结果已保存（UTF-8）\"}", 0, "new", 1},
      {"linked.bin", 0644, false, "--ui b64save --path {t} --text YWJj", "{\"ok\":true,\"path\":\"{t}\",\"bytes\":3}", 0,
       "abc", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string t = harness::WriteFixture(row.file, "PRECIOUS");
    ASSERT_EQ(chmod(t.c_str(), row.mode), 0);
    if (row.links > 1) {
      ASSERT_EQ(link(t.c_str(), (t + ".other").c_str()), 0);
    }
    std::string line = row.line;
    line.replace(line.find("{t}"), 3, t);
    std::string reply = row.reply;
    if (const size_t at = reply.find("{t}"); at != std::string::npos) reply.replace(at, 3, t);
    harness::PageRun run;
    if (row.asNobody) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        if (setegid(nobody) != 0 || seteuid(nobody) != 0) _exit(99);
        const harness::PageRun inner = harness::CallPage(line);
        const std::string bytes = std::to_string(inner.code) + "\n" + text::Utf16ToUtf8(inner.reply);
        (void)!write(fds[1], bytes.data(), bytes.size());
        _exit(0);
      }
      close(fds[1]);
      std::string got;
      char buffer[4096];
      ssize_t n;
      while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
      close(fds[0]);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const size_t newline = got.find('\n');
      ASSERT_NE(newline, std::string::npos);
      run.code = std::stoi(got.substr(0, newline));
      run.reply = text::Utf8ToUtf16Lenient(got.substr(newline + 1));
    } else {
      run = harness::CallPage(line);
    }
    EXPECT_EQ(text::Utf16ToUtf8(run.reply), reply);
    EXPECT_EQ(run.code, row.code);
    EXPECT_EQ(harness::ReadWholeFile(t), row.content);
    const struct stat st = StatOf(t);
    EXPECT_EQ(st.st_uid, 0u);  // the owner stays, whoever wrote
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(st.st_nlink, row.links);
    if (row.links > 1) {
      EXPECT_EQ(harness::ReadWholeFile(t + ".other"), row.content);
    }
  }
}

}  // namespace
