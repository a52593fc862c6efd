#pragma once
// Files by native path (UTF-8 bytes on Linux). A path that names a directory is not a file:
// opening it for reading fails, as it does on Windows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();

 private:
  int fd_ = -1;
};

// Opens an existing regular file for reading.
File OpenForRead(const std::string& path);
// Creates the file or truncates an existing one, for writing.
File CreateAlways(const std::string& path);

// Size of an open file; false when it cannot be queried.
bool FileSize(const File& file, uint64_t& size);
// One read call: bytes read, 0 at end of file, -1 on failure (EINTR is retried).
int64_t ReadSome(File& file, void* buffer, size_t size);
// Writes all bytes; false when any write fails or stalls.
bool WriteAll(File& file, const void* data, size_t size);

}  // namespace platform
