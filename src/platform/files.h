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

// Output that appears whole or not at all. Open judges the target and, for an ordinary file,
// creates a private temporary file beside it (0600, never an existing name) that takes the
// target's place only at Commit; without Commit (a failure on the way, or SIGINT, SIGTERM or
// SIGHUP) it is removed and an existing target stays as it was. The replacement gets the target's
// owner, group, permissions and access list before the rename; a symbolic link keeps pointing
// where it did (a dangling one gets its file created where it points).
// Some targets cannot be replaced by a rename; they are written where they are, but only once
// Start is called, which the caller does once its input is known good:
// - under AlsoStreams, a FIFO, a terminal or other device (/dev/stdout), and the file the
//   process's own standard output or error goes to (renaming over it would drop what the shell
//   writes there before and after);
// - a file with more than one hard link (a rename would split the links), one whose owner or
//   group the temporary file cannot be given, and one beside which no temporary file can be made
//   (a folder the caller may not write, no free inode, a name too long): rewritten in place, its
//   room reserved first where the file system can, so that a full disk fails before anything is
//   overwritten.
// A file the caller may not write is refused, as its creation would be; so, under RegularOnly,
// is every target that is not a regular file.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  bool Open(const std::string& path, FileKinds kinds);
  // True when the output is already open and may be written while the input is still being
  // judged (the temporary file); false when Start must come first.
  bool WritesAhead() const { return !temp_.empty(); }
  // Opens the output of a target written where it is; bytes is the size about to be written
  // (room is reserved for it). Does nothing more for a temporary file. False when it fails; an
  // existing target is then untouched.
  bool Start(uint64_t bytes);
  File& Output() { return file_; }
  // A hint: reserves disk room for about `bytes` before they are written, which halves the cost
  // of writing a large new file here. Room left unused is given back at Commit.
  void Reserve(uint64_t bytes);
  // Closes the output and puts it in the target's place; false when that fails. Durable: the
  // bytes reach the disk before the rename, so that after a crash the name holds the old bytes
  // or the new ones (worth it for small files the program depends on, not for large outputs).
  bool Commit(bool durable = false);

 private:
  enum class Plan { None, Temporary, Direct, InPlace };
  Plan plan_ = Plan::None;
  File file_;
  File existing_;       // the target opened for writing, not yet changed (in place)
  std::string temp_;    // the temporary file while it exists
  std::string target_;  // the name renamed over, or opened at Start (direct)
  int ownDescriptor_ = -1;
  bool truncate_ = false;
  bool reserved_ = false;
  bool started_ = false;
  bool replace_ = false; // the target existed (Windows: replaced keeping its security)
  uint32_t mode_ = 0;   // permissions the replacement gets at Commit
  std::string acl_;     // the target's access list, copied at Commit
  int slot_ = -1;       // where the temporary name is kept for the signal handler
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
// Reads at offset without moving the file's position, so that several threads may read one file
// side by side: until size bytes have arrived, the file ends or a read fails (failed is then set);
// answers the bytes read.
size_t ReadFullAt(File& file, void* buffer, size_t size, uint64_t offset, bool& failed);
// Moves a regular file's position back to its first byte; false when it cannot.
bool Rewind(File& file);
// Writes all bytes; false when any write fails or stalls.
bool WriteAll(File& file, const void* data, size_t size);

}  // namespace platform
