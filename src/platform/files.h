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
  // Gives up ownership without closing.
  Handle Release() {
    Handle h = fd_;
    fd_ = -1;
    return h;
  }

 private:
  Handle fd_ = -1;
};

// Which files a caller takes. The page service and the host run on threads that must never block,
// so they take regular files only, opened without waiting (a FIFO would wait for its writer). The
// command line also takes pipes, FIFOs, terminals and /proc files, and waits for a FIFO's writer
// as every Unix tool does.
enum class FileKinds { RegularOnly, AlsoStreams };

// Opens an existing file for reading. Other readers may share it; writers only when allowWriters
// is set (the page's reader), as the Windows sharing modes say.
File OpenForRead(const std::string& path, bool allowWriters = false,
                 FileKinds kinds = FileKinds::RegularOnly);
// Creates the file or truncates an existing one, for writing.
File CreateAlways(const std::string& path);

// Output that appears whole or not at all: the bytes go to a temporary file beside the target,
// which replaces the target only at Commit. Without Commit (a failure on the way) the temporary
// file is removed and an existing target stays as it was. An existing target keeps its
// permissions; a symbolic link keeps pointing where it did, at the new file. A target that is not
// a regular file is refused under RegularOnly and written directly under AlsoStreams (a FIFO, a
// terminal, /dev/stdout), where there is nothing to replace; so is, under AlsoStreams, the file
// the process's own standard output or error goes to, which is written at its current place.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  bool Open(const std::string& path, FileKinds kinds);
  File& Output() { return file_; }
  // A hint: reserves disk room for about `bytes` before they are written, which halves the cost
  // of writing a large new file here. Room left unused is given back at Commit.
  void Reserve(uint64_t bytes);
  // Closes the output and puts it in the target's place; false when that fails. Durable: the
  // bytes reach the disk before the rename, so that after a crash the name holds the old bytes
  // or the new ones (worth it for small files the program depends on, not for large outputs).
  bool Commit(bool durable = false);

 private:
  File file_;
  std::string temp_;    // empty when writing directly
  std::string target_;
  bool reserved_ = false;
};

// Size of an open file; false when it cannot be queried.
bool FileSize(const File& file, uint64_t& size);
// True for a file whose reported size is what a read delivers: a regular file (a disk file on
// Windows). Pipes, FIFOs and terminals are read to their end instead; so are /proc files, which
// are regular but report size 0.
bool IsRegularFile(const File& file);
// One read call: bytes read, 0 at end of file, -1 on failure (EINTR is retried).
int64_t ReadSome(File& file, void* buffer, size_t size);
// The one read loop of every file reader: reads until size bytes have arrived, the file ends or a
// read fails (failed is then set); answers the bytes read.
size_t ReadFull(File& file, void* buffer, size_t size, bool& failed);
// Writes all bytes; false when any write fails or stalls.
bool WriteAll(File& file, const void* data, size_t size);

}  // namespace platform
