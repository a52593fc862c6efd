#pragma once
// Files by native path (UTF-8; Windows converts it to UTF-16 at the call). A path that names a
// directory is not a file: opening it for reading fails, as it does on Windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class File {
 public:
  // A descriptor on Linux, a HANDLE on Windows; -1 is none on both.
  using Handle = intptr_t;
  File() = default;
  explicit File(Handle handle) : fd_(handle) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  bool IsOpen() const { return fd_ != -1; }
  Handle Native() const { return fd_; }
  void Close();

 private:
  Handle fd_ = -1;
};

// Opens an existing regular file for reading. Other readers may share it; writers only when
// allowWriters is set (the page's reader), as the Windows sharing modes say.
File OpenForRead(const std::string& path, bool allowWriters = false);
// Creates the file or truncates an existing one, for writing.
File CreateAlways(const std::string& path);

// Size of an open file; false when it cannot be queried.
bool FileSize(const File& file, uint64_t& size);
// One read call: bytes read, 0 at end of file, -1 on failure (EINTR is retried).
int64_t ReadSome(File& file, void* buffer, size_t size);
// Writes all bytes; false when any write fails or stalls.
bool WriteAll(File& file, const void* data, size_t size);

}  // namespace platform
