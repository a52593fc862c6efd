#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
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

ReplacementFile::~ReplacementFile() {
  if (!temp_.empty()) {
    file_.Close();
    ::unlink(temp_.c_str());
  }
}

namespace {

// The process's own standard output or error when path names the same file (/dev/stdout,
// /proc/self/fd/2, or the file they were redirected to); -1 otherwise.
int OwnStandardDescriptor(const struct stat& target) {
  for (int fd : {1, 2}) {
    struct stat own;
    if (fstat(fd, &own) == 0 && own.st_dev == target.st_dev && own.st_ino == target.st_ino) return fd;
  }
  return -1;
}

}  // namespace

bool ReplacementFile::Open(const std::string& native, FileKinds kinds) {
  if (!Usable(native) || file_.IsOpen()) return false;
  struct stat st;
  const bool exists = ::stat(native.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return false;
  if (exists && kinds == FileKinds::AlsoStreams) {
    // Renaming over our own standard output would drop everything written to it before and
    // after (the shell's file goes on as an unlinked inode): write through it instead, at its
    // current place.
    const int own = OwnStandardDescriptor(st);
    if (own >= 0) {
      file_ = File(::fcntl(own, F_DUPFD_CLOEXEC, 3));
      return file_.IsOpen();
    }
  }
  if (exists && !S_ISREG(st.st_mode)) {
    if (kinds == FileKinds::RegularOnly) return false;
    file_ = File(OpenRetrying(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    return file_.IsOpen();
  }
  target_ = native;
  struct stat link;
  const bool isLink = ::lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (isLink && !exists) {
    // A link to a file not there yet: created through the link, which stays a link.
    if (kinds == FileKinds::RegularOnly) return false;
    target_.clear();
    file_ = File(OpenRetrying(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    return file_.IsOpen();
  }
  if (isLink) {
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
      if (kinds == FileKinds::RegularOnly) return false;
      target_.clear();
      file_ = File(OpenRetrying(native.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
      return file_.IsOpen();
    }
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
    int fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      file_ = File(fd);
      temp_ = temp;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!file_.IsOpen()) {
    // A folder we may not write into still lets us replace a file we may write: in place then.
    if (!exists) return false;
    target_.clear();
    file_ = File(OpenRetrying(native.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    return file_.IsOpen();
  }
  if (exists) {
    // The new file takes the old one's owner (where we may) and permissions.
    const int fd = static_cast<int>(file_.Native());
    (void)!::fchown(fd, st.st_uid, st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
  }
  return true;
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
  if (temp_.empty()) {
    file_.Close();
    return true;
  }
  if (reserved_) {
    // Give back the reserved room past the end.
    struct stat st;
    if (fstat(static_cast<int>(file_.Native()), &st) != 0 || ::ftruncate(static_cast<int>(file_.Native()), st.st_size) != 0) {
      return false;
    }
  }
  if (durable && ::fsync(static_cast<int>(file_.Native())) != 0) return false;
  // A failing close can be the first report of a failed write.
  bool ok = ::close(static_cast<int>(file_.Release())) == 0;
  // The rename replaces a regular file or creates one; never a link or a device that took the
  // name since Open.
  struct stat now;
  ok = ok && (::lstat(target_.c_str(), &now) == 0 ? S_ISREG(now.st_mode) : errno == ENOENT);
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temp_.c_str());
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
