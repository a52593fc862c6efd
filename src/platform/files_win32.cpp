#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/text_win32.h"

namespace platform {

namespace {
HANDLE H(const File& file) { return reinterpret_cast<HANDLE>(file.Native()); }
File Wrap(HANDLE h) { return File(h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<File::Handle>(h)); }
}  // namespace

void File::Close() {
  if (fd_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(fd_));
    fd_ = -1;
  }
}

File OpenForRead(const std::string& path, bool allowWriters, FileKinds kinds) {
  if (path.empty()) return File();
  DWORD share = FILE_SHARE_READ | (allowWriters ? FILE_SHARE_WRITE : 0);
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as wanted.
  File file = Wrap(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (kinds == FileKinds::RegularOnly && !IsRegularFile(file)) return File();
  return file;
}

bool IsRegularFile(const File& file) { return file.IsOpen() && GetFileType(H(file)) == FILE_TYPE_DISK; }

ReplacementFile::~ReplacementFile() {
  if (!temp_.empty()) {
    file_.Close();
    DeleteFileW(win32::Widen(temp_).c_str());
  }
}

bool ReplacementFile::Open(const std::string& path, FileKinds kinds) {
  if (path.empty() || file_.IsOpen()) return false;
  const std::wstring wide = win32::Widen(path);
  // Devices (\\.\ names) have nothing to replace.
  if (path.rfind("\\\\.\\", 0) == 0) {
    if (kinds == FileKinds::RegularOnly) return false;
    file_ = Wrap(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.IsOpen();
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  target_ = path;
  // Hidden (a leading dot), so a temporary a crash left behind is never taken for a real file.
  const size_t slash = path.find_last_of("/\\");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  static std::atomic<unsigned> serial{0};
  for (unsigned attempt = 0; attempt < 64 && !file_.IsOpen(); ++attempt) {
    std::string temp = path.substr(0, name) + "." + path.substr(name) + "." + std::to_string(GetCurrentProcessId()) +
                       "." + std::to_string(serial.fetch_add(1)) + ".tmp";
    file_ = Wrap(CreateFileW(win32::Widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file_.IsOpen()) temp_ = temp;
    else if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file_.IsOpen()) {
    // A folder we may not write into still lets us replace a file we may write: in place then.
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    target_.clear();
    file_ = Wrap(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  return file_.IsOpen();
}

void ReplacementFile::Reserve(uint64_t) {}

bool ReplacementFile::Commit(bool durable) {
  if (!file_.IsOpen()) return false;
  if (temp_.empty()) {
    file_.Close();
    return true;
  }
  if (durable && !FlushFileBuffers(reinterpret_cast<HANDLE>(file_.Native()))) return false;
  bool ok = CloseHandle(reinterpret_cast<HANDLE>(file_.Release())) != 0;
  const std::wstring temp = win32::Widen(temp_);
  ok = ok && MoveFileExW(temp.c_str(), win32::Widen(target_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temp.c_str());
  temp_.clear();
  return ok;
}

File CreateAlways(const std::string& path) {
  if (path.empty()) return File();
  return Wrap(CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool FileSize(const File& file, uint64_t& size) {
  size = 0;
  LARGE_INTEGER li;
  if (!file.IsOpen() || !GetFileSizeEx(H(file), &li) || li.QuadPart < 0) return false;
  size = static_cast<uint64_t>(li.QuadPart);
  return true;
}

int64_t ReadSome(File& file, void* buffer, size_t size) {
  if (!file.IsOpen()) return -1;
  DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(H(file), buffer, chunk, &got, nullptr)) return -1;
  return got;
}

bool WriteAll(File& file, const void* data, size_t size) {
  if (!file.IsOpen()) return false;
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(H(file), p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace platform
