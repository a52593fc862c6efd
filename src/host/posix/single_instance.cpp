#include "host/posix/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "host/core/host_messages.h"
#include "host/core/names.h"
#include "platform/folders.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

using Clock = std::chrono::steady_clock;
// Between two tries while a running instance refuses or gives up the gate.
constexpr auto kRetryPause = std::chrono::milliseconds(10);

bool OwnPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class SendOutcome {
  Taken,     // the running window answered that it took the record
  Refused,   // no listener, or it closed the connection without taking the record
  NoAnswer,  // nothing within the deadline, or a listener that is not ours
};

// Hands the record to the running instance: connect, send, wait for its answer, all within
// the deadline.
SendOutcome SendActivation(const sockaddr_un& addr, const std::string& record,
                           Clock::time_point deadline) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return SendOutcome::NoAnswer;
  auto finish = [fd](SendOutcome outcome) {
    close(fd);
    return outcome;
  };
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    // A full backlog answers EAGAIN at once; try again until the deadline.
    if ((errno == EAGAIN || errno == EINTR) && RemainingMs(deadline) > 0) {
      poll(nullptr, 0, 20);
      continue;
    }
    return finish(errno == ECONNREFUSED || errno == ENOENT ? SendOutcome::Refused
                                                           : SendOutcome::NoAnswer);
  }
  // Never hand our arguments to another user's listener.
  if (!PeerIsSameUser(fd)) return finish(SendOutcome::NoAnswer);
  size_t sent = 0;
  while (sent < record.size()) {
    ssize_t n = send(fd, record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, RemainingMs(deadline)) > 0) continue;
      return finish(SendOutcome::NoAnswer);
    }
    return finish(SendOutcome::Refused);  // the listener closed the connection
  }
  bool committed = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(committed ? deadline + kActivationCommitGrace : deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Committed, the window may have taken the record: a window that hangs now ends this start
    // as handed over, as a hung window always did.
    if (ready <= 0) return finish(committed ? SendOutcome::Taken : SendOutcome::NoAnswer);
    char answer = 0;
    ssize_t n = recv(fd, &answer, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 1 && answer == kActivationReady && !committed) {
      int left = RemainingMs(deadline);
      if (left <= 0) return finish(SendOutcome::NoAnswer);
      std::string commit(1, kActivationCommit);
      for (int i = 0; i < 4; ++i) commit += static_cast<char>((static_cast<uint32_t>(left) >> (8 * i)) & 0xFF);
      if (send(fd, commit.data(), commit.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(commit.size()))
        return finish(SendOutcome::Refused);
      committed = true;
      continue;
    }
    return finish(n == 1 && answer == kActivationTaken ? SendOutcome::Taken
                                                       : SendOutcome::Refused);
  }
}

// Takes the gate: the lock is held, and a socket is bound where later starts look for it.
std::unique_ptr<InstanceGate::Held> HoldGate(int lock, const std::string& socketPath,
                                             const sockaddr_un& addr) {
  auto held = std::make_unique<InstanceGate::Held>();
  held->lockFd = lock;
  // A socket left by a killed instance is stale because its lock went with it.
  unlink(socketPath.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd >= 0) {
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(fd, 16) == 0) {
      held->listenFd = fd;
      held->socketPath = socketPath;
    } else {
      close(fd);
    }
  }
  return held;
}

}  // namespace

void InstanceGate::Held::Close() {
  if (listenFd >= 0) {
    // Removed while the lock is still held, so it can only be this instance's own socket.
    if (!socketPath.empty()) unlink(socketPath.c_str());
    close(listenFd);
    listenFd = -1;
  }
  if (lockFd >= 0) close(lockFd);
  lockFd = -1;
}

InstanceGate::InstanceGate() = default;
InstanceGate::InstanceGate(std::unique_ptr<Held> held) : held_(std::move(held)) {}
InstanceGate::InstanceGate(InstanceGate&& other) noexcept = default;
InstanceGate& InstanceGate::operator=(InstanceGate&& other) noexcept = default;
InstanceGate::~InstanceGate() = default;

InstanceGate InstanceGate::HandedOverToRunning() {
  InstanceGate gate;
  gate.handedOver_ = true;
  return gate;
}

std::unique_ptr<InstanceGate::Held> InstanceGate::Release() { return std::move(held_); }

InstanceGate PassSingleInstanceGate(std::u16string_view toolName,
                                    std::u16string_view commandLine) {
  return RunSingleInstanceGate(GateFolder(), toolName, commandLine);
}

std::string GateFolder() {
  std::string runtime = platform::UserRuntimeFolder();
  if (!runtime.empty() && OwnPrivateFolder(runtime)) return runtime;
  std::string own = platform::TempFolder() + "/corvela-" + std::to_string(getuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A folder someone else planted, or one we can be raced through, is not used.
  return OwnPrivateFolder(own) ? own : std::string();
}

InstanceGate RunSingleInstanceGate(const std::string& folder, std::u16string_view toolName,
                                   std::u16string_view commandLine,
                                   std::chrono::milliseconds wait) {
  if (folder.empty()) return InstanceGate();
  std::string socketPath = folder + "/" + text::Utf16ToUtf8(SingleInstanceName(toolName));
  std::string lockPath = socketPath + ".lock";
  sockaddr_un addr;
  if (!FillAddress(socketPath, addr)) return InstanceGate();
  // A running window refuses a record above its cap; a start that large still activates it,
  // with its text cut at the cap (never inside a surrogate pair), rather than being turned away
  // and trying a second window.
  constexpr size_t kMaxUnits = ActivationReader::kMaxBytes / 2 - 1;  // and the terminator
  std::u16string_view sent = commandLine.substr(0, kMaxUnits);
  if (sent.size() < commandLine.size() && (sent.back() & 0xFC00) == 0xD800) sent.remove_suffix(1);
  std::string record = EncodeActivation(ActivationTag, sent);
  Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return InstanceGate();  // no gate: run as a normal instance
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) return InstanceGate(HoldGate(lock, socketPath, addr));
    int lockError = errno;
    close(lock);
    if (lockError != EWOULDBLOCK) return InstanceGate();
    struct stat st;
    if (lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      switch (SendActivation(addr, record, deadline)) {
        case SendOutcome::Taken: return InstanceGate::HandedOverToRunning();
        case SendOutcome::NoAnswer: return InstanceGate();
        case SendOutcome::Refused: break;
      }
    }
    // The holder is closing, or between taking the lock and binding its socket: it gives up the
    // gate or answers shortly.
    if (RemainingMs(deadline) <= 0) return InstanceGate();
    std::this_thread::sleep_for(kRetryPause);
  }
}

std::string EncodeActivation(uint32_t tag, std::u16string_view text) {
  uint32_t bytes = static_cast<uint32_t>((text.size() + 1) * 2);
  std::string record;
  record.reserve(8 + bytes);
  for (uint32_t v : {tag, bytes}) {
    for (int i = 0; i < 4; ++i) record += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  for (char16_t c : text) {
    record += static_cast<char>(c & 0xFF);
    record += static_cast<char>(c >> 8);
  }
  record.append(2, '\0');
  return record;
}

ActivationReader::State ActivationReader::Feed(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  if (!haveHeader_) {
    size_t take = std::min(size, 8 - header_.size());
    header_.append(p, take);
    p += take;
    size -= take;
    if (header_.size() < 8) return State::NeedMore;
    auto word = [&](int at) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(header_[at + i]);
      return v;
    };
    tag_ = word(0);
    size_ = word(4);
    haveHeader_ = true;
    if (size_ > kMaxBytes) return State::Invalid;
  }
  size_t take = std::min<size_t>(size, size_ - data_.size());
  data_.append(p, take);
  if (take < size) return State::Invalid;  // more bytes than the record announced
  return data_.size() == size_ ? State::Complete : State::NeedMore;
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == getuid();
}

}  // namespace WebView2ToolHost
