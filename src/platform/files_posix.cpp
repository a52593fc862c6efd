#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files.h"

namespace platform {

void File::Close() {
  if (fd_ >= 0) {
    ::close(static_cast<int>(fd_));
    fd_ = -1;
  }
}

namespace {

bool Usable(const std::string& native) {
  return !native.empty() && native.find('\0') == std::string::npos;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

File OpenForRead(const std::string& native, bool, FileKinds kinds) {
  if (!Usable(native)) return File();
  // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer; it is
  // refused below anyway, and regular files ignore the flag.
  const int wait = kinds == FileKinds::RegularOnly ? O_NONBLOCK : 0;
  File file(OpenRetrying(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | wait));
  if (!file.IsOpen()) return File();
  struct stat st;
  if (fstat(static_cast<int>(file.Native()), &st) != 0 || S_ISDIR(st.st_mode)) return File();
  if (kinds == FileKinds::RegularOnly && !S_ISREG(st.st_mode)) return File();
  return file;
}

bool IsRegularFile(const File& file) {
  struct stat st;
  return file.IsOpen() && fstat(static_cast<int>(file.Native()), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Names of the temporary files that exist now, for the signal handler: fixed slots of plain
// memory, since a handler may only read memory and call async-signal-safe functions.
constexpr int kTempSlots = 32;
char tempNames[kTempSlots][PATH_MAX];
std::atomic<int> tempState[kTempSlots];  // 0 free, 1 being filled, 2 a name to remove

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (int i = 0; i < kTempSlots; ++i) {
    if (tempState[i].load() == 2) ::unlink(tempNames[i]);
  }
  // SA_RESETHAND has restored the default action: the signal ends the process as it would have.
  ::raise(sig);
}

void InstallSignalCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old = {};
      // An ignored signal (nohup) or one the program handles itself stays as it is.
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
      struct sigaction act = {};
      act.sa_handler = RemoveTemporariesAndDie;
      sigemptyset(&act.sa_mask);
      act.sa_flags = SA_RESETHAND;
      sigaction(sig, &act, nullptr);
    }
  });
}

int KeepTempName(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  InstallSignalCleanup();
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    if (tempState[i].compare_exchange_strong(expected, 1)) {
      std::memcpy(tempNames[i], name.c_str(), name.size() + 1);
      tempState[i].store(2);
      return i;
    }
  }
  return -1;  // more outputs at once than slots: only this run's cleanup on a signal is lost
}

void ForgetTempName(int slot) {
  if (slot >= 0) tempState[slot].store(0);
}

// The process's own standard output or error when path names the same file (/dev/stdout,
// /proc/self/fd/2, or the file they were redirected to); -1 otherwise.
int OwnStandardDescriptor(const struct stat& target) {
  for (int fd : {1, 2}) {
    struct stat own;
    if (fstat(fd, &own) == 0 && own.st_dev == target.st_dev && own.st_ino == target.st_ino) return fd;
  }
  return -1;
}

// The permissions a file created now gets (0666 less the umask), read without changing the umask,
// which other threads may be using.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned value = 0;
      while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          mask = static_cast<mode_t>(value);
          break;
        }
      }
      std::fclose(status);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The name a dangling symbolic link leads to (through further links), where the file will be
// created; empty when the chain loops or cannot be read.
std::string FollowDangling(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return errno == ENOENT || errno == EINVAL ? path : std::string();
    std::string next(buffer, static_cast<size_t>(n));
    if (next.empty()) return {};
    if (next[0] != '/') {
      const size_t slash = path.rfind('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = next;
  }
  return {};
}

constexpr const char* kAclName = "system.posix_acl_access";

}  // namespace

ReplacementFile::~ReplacementFile() {
  if (!temp_.empty()) {
    file_.Close();
    ::unlink(temp_.c_str());
    ForgetTempName(slot_);
  }
}

bool ReplacementFile::Open(const std::string& native, FileKinds kinds) {
  if (!Usable(native) || plan_ != Plan::None) return false;
  struct stat st;
  const bool exists = ::stat(native.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && kinds == FileKinds::AlsoStreams) {
    const int own = OwnStandardDescriptor(st);
    if (own >= 0) {
      ownDescriptor_ = own;
      plan_ = Plan::Direct;
      return true;
    }
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // Opened only at Start: a FIFO would wait here for its reader.
    if (kinds == FileKinds::RegularOnly || ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0) return false;
    target_ = native;
    plan_ = Plan::Direct;
    return true;
  }
  target_ = native;
  struct stat link;
  const bool isLink = ::lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (isLink && !exists) {
    if (kinds == FileKinds::RegularOnly) return false;
    target_ = FollowDangling(native);
    if (target_.empty()) return false;
  } else if (isLink) {
    // Replace the file the link names, not the link.
    char* real = ::realpath(native.c_str(), nullptr);
    if (!real) return false;
    target_ = real;
    std::free(real);
    // A link through /proc (a descriptor's file) can resolve to a name that is not that file,
    // such as "/tmp/x (deleted)": only a name that is the same file may be renamed over.
    struct stat resolved;
    if (::lstat(target_.c_str(), &resolved) != 0 || !S_ISREG(resolved.st_mode) ||
        resolved.st_dev != st.st_dev || resolved.st_ino != st.st_ino) {
      if (kinds == FileKinds::RegularOnly || ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0) return false;
      target_ = native;
      truncate_ = true;
      plan_ = Plan::Direct;
      return true;
    }
  }
  if (exists) {
    // Replacing is writing: a file the caller may not write is refused, whatever the folder
    // allows. The descriptor serves a rewrite in place; nothing is changed through it yet.
    existing_ = File(OpenRetrying(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // A running program cannot be opened for writing, yet may be replaced by a rename.
    if (!existing_.IsOpen() && (errno != ETXTBSY || ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)) {
      return false;
    }
    mode_ = st.st_mode & 07777;
    if (st.st_nlink > 1) {
      if (!existing_.IsOpen()) return false;
      plan_ = Plan::InPlace;
      return true;
    }
  } else {
    mode_ = NewFileMode();
  }
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 64 && !file_.IsOpen(); ++attempt) {
    char tag[64];
    std::snprintf(tag, sizeof(tag), ".%ld.%u.%lx.tmp", static_cast<long>(::getpid()), serial.fetch_add(1),
                  static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(attempt * 7919));
    std::string temp = folder + "." + name.substr(0, NAME_MAX - 48) + tag;
    // Private from the first moment: others see the bytes only once they are the target's.
    int fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      file_ = File(fd);
      temp_ = temp;
      slot_ = KeepTempName(temp_);
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!file_.IsOpen()) {
    if (!existing_.IsOpen()) return false;
    plan_ = Plan::InPlace;
    return true;
  }
  if (exists) {
    const int fd = static_cast<int>(file_.Native());
    const bool sameOwner = st.st_uid == ::geteuid() && st.st_gid == ::getegid();
    char acl[4096];
    const ssize_t aclSize = ::getxattr(target_.c_str(), kAclName, acl, sizeof acl);
    if ((!sameOwner && ::fchown(fd, st.st_uid, st.st_gid) != 0) || (aclSize < 0 && errno == ERANGE)) {
      // The replacement could not be the target's own: rewrite the target itself instead.
      file_.Close();
      ::unlink(temp_.c_str());
      ForgetTempName(slot_);
      temp_.clear();
      slot_ = -1;
      if (!existing_.IsOpen()) return false;
      plan_ = Plan::InPlace;
      return true;
    }
    if (aclSize > 0) acl_.assign(acl, static_cast<size_t>(aclSize));
    existing_.Close();
  }
  plan_ = Plan::Temporary;
  return true;
}

bool ReplacementFile::Start(uint64_t bytes) {
  if (started_) return file_.IsOpen();
  started_ = true;
  switch (plan_) {
    case Plan::None: return false;
    case Plan::Temporary: return true;
    case Plan::Direct:
      if (ownDescriptor_ >= 0) {
        // At its current place, among what the shell writes there.
        file_ = File(::fcntl(ownDescriptor_, F_DUPFD_CLOEXEC, 3));
      } else {
        file_ = File(OpenRetrying(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (truncate_ ? O_TRUNC : 0)));
      }
      return file_.IsOpen();
    case Plan::InPlace: {
      (void)bytes;
      const int fd = static_cast<int>(existing_.Native());
#if defined(__linux__)
      // Room first: a disk that is full fails here, before any old byte is overwritten.
      if (bytes > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) != 0 &&
          (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        return false;
      }
#endif
      // Written from the start; what is left of the old content is cut off at Commit.
      if (::fcntl(fd, F_SETFL, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
      file_ = std::move(existing_);
      return true;
    }
  }
  return false;
}

void ReplacementFile::Reserve(uint64_t bytes) {
#if defined(__linux__)
  if (!temp_.empty() && bytes > 0 && file_.IsOpen()) {
    reserved_ = ::fallocate(static_cast<int>(file_.Native()), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
  }
#else
  (void)bytes;
#endif
}

bool ReplacementFile::Commit(bool durable) {
  if (!file_.IsOpen()) return false;
  const int fd = static_cast<int>(file_.Native());
  if (plan_ == Plan::InPlace) {
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    bool ok = end >= 0 && ::ftruncate(fd, end) == 0 && (!durable || ::fsync(fd) == 0);
    return ::close(static_cast<int>(file_.Release())) == 0 && ok;
  }
  if (temp_.empty()) {
    file_.Close();
    return true;
  }
  bool ok = true;
  if (reserved_) {
    // Give back the reserved room past the end.
    struct stat st;
    ok = fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size) == 0;
  }
  // The target's permissions and access list, now that the content is whole.
  ok = ok && ::fchmod(fd, static_cast<mode_t>(mode_)) == 0;
  ok = ok && (acl_.empty() || ::fsetxattr(fd, kAclName, acl_.data(), acl_.size(), 0) == 0);
  ok = ok && (!durable || ::fsync(fd) == 0);
  // A failing close can be the first report of a failed write.
  ok = ::close(static_cast<int>(file_.Release())) == 0 && ok;
  // The rename replaces a regular file or creates one; never a link or a device that took the
  // name since Open.
  struct stat now;
  ok = ok && (::lstat(target_.c_str(), &now) == 0 ? S_ISREG(now.st_mode) : errno == ENOENT);
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
  ForgetTempName(slot_);
  slot_ = -1;
  temp_.clear();
  return ok;
}

File CreateAlways(const std::string& native) {
  if (native.empty() || native.find('\0') != std::string::npos) return File();
  int fd;
  do {
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return File(fd);
}

bool FileSize(const File& file, uint64_t& size) {
  size = 0;
  struct stat st;
  if (!file.IsOpen() || fstat(static_cast<int>(file.Native()), &st) != 0 || st.st_size < 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t ReadSome(File& file, void* buffer, size_t size) {
  if (!file.IsOpen()) return -1;
  // Linux moves at most about 2 GiB per call; larger requests are simply short reads.
  for (;;) {
    ssize_t n = ::read(static_cast<int>(file.Native()), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

size_t ReadFullAt(File& file, void* buffer, size_t size, uint64_t offset, bool& failed) {
  failed = false;
  size_t got = 0;
  while (got < size) {
    const size_t chunk = size - got > (1u << 30) ? (1u << 30) : size - got;
    const ssize_t n = ::pread(static_cast<int>(file.Native()), static_cast<char*>(buffer) + got, chunk,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

bool Rewind(File& file) {
  return file.IsOpen() && ::lseek(static_cast<int>(file.Native()), 0, SEEK_SET) == 0;
}

bool WriteAll(File& file, const void* data, size_t size) {
  if (!file.IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(file.Native()), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
