// The window run's hand-over from the executable to its window program, which takes over this
// process (same pid, same environment) with the gate it holds.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/core/names.h"
#include "host/core/window_program.h"
#include "host/posix/single_instance.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// A descriptor named by the starter, or -1; it must not leak into command children.
int TakeDescriptor(const char* text) {
  if (!text) return -1;
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (end == text || *end || fd < 0 || fd > 1 << 20) return -1;
  if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return -1;
  return static_cast<int>(fd);
}

std::string BoundPath(int fd) {
  sockaddr_un addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      addr.sun_family != AF_UNIX || len <= offsetof(sockaddr_un, sun_path) || addr.sun_path[0] == '\0')
    return {};
  return std::string(addr.sun_path, strnlen(addr.sun_path, sizeof addr.sun_path));
}

}  // namespace

namespace {

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void HoldEndSignals() {
  sigset_t set = EndSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseEndSignals() {
  sigset_t set = EndSignals();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int StartWindowProgram(std::u16string_view toolName, std::u16string_view commandLine,
                       InstanceGate gate) {
  // GTK and WebKit live in the window program only, so a command-line run never maps them. The
  // program inherits the gate's socket and lock; it closes both on its own exec calls again.
  int listenFd = -1, lockFd = -1;
  if (InstanceGate::Held* held = gate.held()) {
    listenFd = held->listenFd;
    lockFd = held->lockFd;
  }
  if (listenFd >= 0) fcntl(listenFd, F_SETFD, 0);
  if (lockFd >= 0) fcntl(lockFd, F_SETFD, 0);
  std::string name = text::Utf16ToUtf8(toolName);
  std::string fd = std::to_string(listenFd);
  std::string lock = std::to_string(lockFd);
  std::string launch = text::Utf16ToUtf8(commandLine);
  // Linux refuses any single exec argument above 128 KiB (E2BIG), while the arguments the launch
  // was joined from each passed: so it goes over in pieces below that, which the window program
  // joins again byte for byte.
  std::vector<std::string> pieces;
  for (size_t at = 0; at < launch.size() || pieces.empty(); at += kWindowLaunchPiece) {
    pieces.push_back(launch.substr(at, kWindowLaunchPiece));
  }
  std::vector<const char*> argv = {nullptr, kWindowRunSwitch, name.c_str(), fd.c_str(), lock.c_str()};
  for (const std::string& piece : pieces) argv.push_back(piece.c_str());
  argv.push_back(nullptr);
  // The only trace a window run leaves: without the program there is no window to say it in.
  std::string failures;
  for (const std::string& program : WindowProgramCandidates(ExecutableFolder())) {
    argv[0] = program.c_str();
    execv(program.c_str(), const_cast<char* const*>(argv.data()));
    int error = errno;
    failures += program + ": " + std::strerror(error) + "\n";
    if (error != ENOENT) break;
  }
  std::fputs(failures.c_str(), stderr);
  ReleaseEndSignals();
  return 1;  // the gate goes with this process: its socket file is removed, its lock given up
}

InstanceGate AdoptInstanceGate(const char* listenArgument, const char* lockArgument) {
  int listenFd = TakeDescriptor(listenArgument);
  int lockFd = TakeDescriptor(lockArgument);
  if (listenFd < 0 && lockFd < 0) return InstanceGate();
  auto held = std::make_unique<InstanceGate::Held>();
  held->listenFd = listenFd;
  held->lockFd = lockFd;
  if (listenFd >= 0) held->socketPath = BoundPath(listenFd);
  return InstanceGate(std::move(held));
}

}  // namespace WebView2ToolHost
