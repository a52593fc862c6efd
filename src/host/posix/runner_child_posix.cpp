// Without an in-process handler the runner starts the command-line executable from the
// program's folder and captures its output through a pipe.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/core/runner.h"
#include "platform/args.h"
#include "platform/files.h"
#include "text/utf8.h"

extern char** environ;

namespace WebView2ToolHost::detail {

struct ChildProcess {
  pid_t pid;
};

void ChildProcessDeleter::operator()(ChildProcess* process) const { delete process; }

namespace {

constexpr size_t kReadChunk = 4096;
// Output kept from a child: enough UTF-8 for the reply's units (at most three bytes make one),
// with what follows read and dropped so the child never blocks on a full pipe.
constexpr size_t kMaxChildOutputBytes = 3 * static_cast<size_t>(kRunOutputCapacity);
constexpr size_t kMaxChildOutputUnits = static_cast<size_t>(kRunOutputCapacity) - 1;

// argv for the child: the executable's path, then the argument line split as the Windows child
// would split its own command line.
std::vector<std::string> ChildArguments(const std::string& path, const std::u16string& args) {
  // A placeholder program token makes the splitter apply the later-token rules to every argument.
  std::u16string line = u"\"\" ";
  line += args;
  std::vector<std::u16string> tokens = platform::SplitCommandLine(line);
  std::vector<std::string> argv;
  argv.reserve(tokens.empty() ? 1 : tokens.size());
  argv.push_back(path);
  for (size_t i = 1; i < tokens.size(); ++i) argv.push_back(text::Utf16ToUtf8(tokens[i]));
  return argv;
}

// Waits for the child to end without reaping it, so its pid cannot be reused while another
// thread may still signal it.
void WaitUnreaped(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return;
  }
}

// -1 when the exit code cannot be read (no such child, or it died from a signal).
int32_t Reap(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

void TerminateChildLocked(RunTask& task) {
  if (task.process && task.process->pid > 0) ::kill(task.process->pid, SIGKILL);
}

int32_t ExecuteChildProcess(RunTask& task, std::u16string& out) {
  out.clear();
  const std::u16string& folder = task.sink->exeFolder;
  const std::u16string& cliName = task.sink->cliName;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    out.assign(kRunTextPipeFailed);
    return kRunCodeStartFailed;
  }
  platform::File readEnd(pipeFds[0]);
  platform::File writeEnd(pipeFds[1]);

  std::string folder8 = text::Utf16ToUtf8(folder);
  std::string path = folder8.empty() ? text::Utf16ToUtf8(cliName)
                                     : folder8 + "/" + text::Utf16ToUtf8(cliName);
  std::vector<std::string> arguments = ChildArguments(path, task.args);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsReady = posix_spawn_file_actions_init(&actions) == 0;
  bool attributesReady = posix_spawnattr_init(&attributes) == 0;
  int spawnError = -1;
  pid_t pid = 0;
  if (actionsReady && attributesReady) {
    // No input for the child: /dev/null rather than a closed descriptor, which the child's first
    // open would otherwise take over as its standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(writeEnd.Native()), 1);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(writeEnd.Native()), 2);
    if (!folder8.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder8.c_str());
    // The child starts with a clean signal state whatever the host blocked or ignored.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    spawnError = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  }
  if (actionsReady) posix_spawn_file_actions_destroy(&actions);
  if (attributesReady) posix_spawnattr_destroy(&attributes);
  // Only the child may hold the write end, or the reads below would never see the end.
  writeEnd.Close();

  if (spawnError != 0) {
    out.assign(kRunTextStartFailed);
    out += cliName;
    return kRunCodeStartFailed;
  }

  {
    std::lock_guard<std::mutex> lock(task.processLock);
    task.process.reset(new ChildProcess{pid});
    if (task.canceled.load()) TerminateChildLocked(task);
  }

  std::string bytes;
  char chunk[kReadChunk];
  for (;;) {
    ssize_t got = ::read(static_cast<int>(readEnd.Native()), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t keep = std::min(static_cast<size_t>(got), kMaxChildOutputBytes - bytes.size());
    bytes.append(chunk, keep);
  }

  WaitUnreaped(pid);
  {
    std::lock_guard<std::mutex> lock(task.processLock);
    if (task.process && task.process->pid == pid) task.process.reset();
  }
  int32_t exitCode = Reap(pid);
  readEnd.Close();

  out = text::Utf8ToUtf16Lenient(bytes);
  if (out.size() > kMaxChildOutputUnits) {
    size_t cut = kMaxChildOutputUnits;
    if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF) --cut;  // no half of a pair
    out.resize(cut);
  }
  return task.canceled.load() ? kRunCodeCanceled : exitCode;
}

}  // namespace WebView2ToolHost::detail
