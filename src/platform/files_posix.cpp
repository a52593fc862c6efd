#include <cerrno>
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

File OpenForRead(const std::string& native, bool) {
  if (native.empty() || native.find('\0') != std::string::npos) return File();
  int fd;
  do {
    fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return File();
  File file(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return File();
  return file;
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
