#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "platform/file_replace.h"
#include "platform/files.h"

namespace platform {

namespace {

// Unique per process and call, so two writers (processes or threads) never share a temporary.
std::string TemporaryBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // Hidden (a leading dot), so a temporary a crash left behind is never served as a page file.
  size_t slash = path.rfind('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".tmp" + std::to_string(::getpid()) +
         "." + std::to_string(counter.fetch_add(1));
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string temp = TemporaryBeside(path);
  bool ok;
  {
    File file = CreateAlways(temp);
    if (!file.IsOpen()) return false;
    // fsync before the rename: after a crash the name then holds the old bytes or the new ones.
    ok = WriteAll(file, bytes.data(), bytes.size()) &&
         ::fsync(static_cast<int>(file.Native())) == 0;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
