/*
 * Checks table rows in two ways: ExpectCliCases starts the built executable as a child process,
 * and ExpectPageCases calls PageService inside the test process. Both pass their text through
 * Expand, which asks FixtureDir for the current test's folder and so creates it before the program
 * under test runs. The folders sit under one run folder named by process id, which an environment
 * registered with gtest removes at the end. RunOnce does the process work: it drains the child's
 * output, waits for its exit and maps the status to one number.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/page_service.h"
#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "text/utf8.h"

extern char** environ;

namespace harness {

namespace {

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains the pattern
  // is not expanded again. The pattern must not be empty, since an empty one is found at every
  // step and the loop would not end.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

// CR and LF are spelled out so that a line-ending difference is visible in a failure message.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += static_cast<char>(c);
  }
  return out;
}

// The fixture folders of this run go when the run ends, so that repeated runs leave nothing
// behind in the temporary folder.
class FixtureCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(RunFolder(), ignored);
  }
  static std::filesystem::path RunFolder() {
    return std::filesystem::temp_directory_path() / ("quenlar-tests-" + std::to_string(getpid()));
  }
};

// Registration happens during static initialization, before the tests run. gtest owns the
// environment and deletes it; the pointer exists just to trigger the call.
[[maybe_unused]] ::testing::Environment* const kFixtureCleanup =
    ::testing::AddGlobalTestEnvironment(new FixtureCleanup);

}  // namespace

std::string FixtureDir() {
  static std::string lastTest;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
  std::string dir = (FixtureCleanup::RunFolder() / name).string();
  // The folder is emptied when the test name changes, so later calls within one test keep the
  // files already written there.
  if (name != lastTest) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    lastTest = name;
  }
  return dir;
}

std::string WriteFixture(const std::string& name, const std::string& bytes) {
  std::string path = FixtureDir() + "/" + name;
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // its path is handed out.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, not an error.
  s << in.rdbuf();
  return s.str();
}

bool TargetIsWindows() {
  const char* exe = getenv("QUENLAR_TEST_EXE");
  return exe && std::string_view(exe).ends_with(".exe");
}

std::string Expand(const std::string& s) { return Replace(s, "{tmp}", FixtureDir()); }

namespace {

// One run of the executable; standard error goes to `errPath` (or nowhere when empty).
CliRun RunOnce(const std::vector<std::string>& args, const std::string& errPath) {
  CliRun run;
  int pipeFds[2];
  // Close-on-exec keeps the two pipe ends out of the child; the duplicate made on descriptor 1
  // does not carry the flag and stays open. A failure here or in the spawn returns the default
  // code, -1.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // QUENLAR_TEST_EXE and QUENLAR_TEST_LAUNCHER point the same tables at another build, such as
  // the Windows executable under Wine.
  const char* exe = getenv("QUENLAR_TEST_EXE");
  const char* launcher = getenv("QUENLAR_TEST_LAUNCHER");
  std::vector<std::string> storage;
  if (launcher && *launcher) storage.push_back(launcher);
  storage.push_back(exe && *exe ? exe : QUENLAR_EXE);
  for (const auto& a : args) storage.push_back(a);
  // Pointers are taken once storage is complete, because growing the vector would move the strings
  // and leave earlier pointers dangling.
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, storage[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see the end of the
  // output.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return run;
  }
  char buf[65536];
  ssize_t n;
  // Output is drained before waiting: a child that fills the pipe blocks until someone reads, so
  // waiting first could hang both sides.
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) run.out.append(buf, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does: signal 11 gives 139.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!errPath.empty()) run.err = ReadWholeFile(errPath);
  return run;
}

}  // namespace

CliRun RunQuenlar(const std::vector<std::string>& args) {
  const char* launcher = getenv("QUENLAR_TEST_LAUNCHER");
  if (!launcher || !*launcher) return RunOnce(args, "");
  // Under a launcher its own messages are kept, so that a failed row says what went wrong.
  const std::string errPath = (std::filesystem::temp_directory_path() /
                               ("quenlar-tests-" + std::to_string(getpid()) + ".stderr")).string();
  CliRun run = RunOnce(args, errPath);
  std::filesystem::remove(errPath);
  return run;
}

void ExpectCliCases(std::span<const CliCase> cases) {
  for (const CliCase& c : cases) {
    std::vector<std::string> args;
    std::string shown;
    for (const auto& a : c.args) {
      args.push_back(Expand(a));
      shown += " [" + a + "]";
    }
    SCOPED_TRACE("quenlar" + shown);
    CliRun run = RunQuenlar(args);
    EXPECT_EQ(Printable(run.out), Printable(Expand(c.out))) << run.err;
    EXPECT_EQ(run.code, c.code) << run.err;
  }
}

PageRun CallPage(const std::u16string& line, int capacity) {
  PageRun run;
  // One unit is allocated even for a zero or negative capacity, so the pointer stays valid while
  // PageService still gets the capacity as asked. The U+007F fill makes a missing terminator show
  // up as stray characters in the reply.
  std::u16string buf(static_cast<size_t>(capacity > 0 ? capacity : 1), u'\x7F');
  run.code = app::PageService(line.c_str(), buf.data(), capacity);
  if (capacity > 0) run.reply = buf.c_str();
  return run;
}

PageRun CallPage(const std::string& utf8Line, int capacity) {
  return CallPage(text::Utf8ToUtf16Lenient(utf8Line), capacity);
}

void ExpectPageCases(std::span<const PageCase> cases) {
  for (const PageCase& c : cases) {
    SCOPED_TRACE("line: " + c.line);
    PageRun run = CallPage(Expand(c.line));
    EXPECT_EQ(text::Utf16ToUtf8(run.reply), Expand(c.reply));
    EXPECT_EQ(run.code, c.code);
  }
}

}  // namespace harness
