#include <windows.h>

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

File OpenForRead(const std::string& path, bool allowWriters) {
  if (path.empty()) return File();
  DWORD share = FILE_SHARE_READ | (allowWriters ? FILE_SHARE_WRITE : 0);
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, as wanted.
  return Wrap(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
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
