#include "host/core/web_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/folders.h"

namespace WebView2ToolHost {

namespace {

bool SameContent(const std::string& path, std::string_view bytes) {
  platform::File file = platform::OpenForRead(path);
  uint64_t size;
  if (!file.IsOpen() || !platform::FileSize(file, size) || size != bytes.size()) return false;
  std::string buf(64 * 1024, '\0');
  size_t offset = 0;
  for (;;) {
    int64_t n = platform::ReadSome(file, buf.data(), buf.size());
    if (n < 0) return false;
    if (n == 0) return offset == bytes.size();
    size_t got = static_cast<size_t>(n);
    if (offset + got > bytes.size() || bytes.compare(offset, got, buf.data(), got) != 0)
      return false;
    offset += got;
  }
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool WriteFileIfChanged(const std::string& path, std::string_view bytes) {
  if (SameContent(path, bytes)) return true;
  platform::File file = platform::CreateAlways(path);
  return file.IsOpen() && platform::WriteAll(file, bytes.data(), bytes.size());
}

std::string WriteWebFolder(const std::string& dataRoot, const std::string& toolName,
                           std::string_view pageUtf8, std::string_view bridgeUtf8,
                           std::string_view cssUtf8) {
  if (dataRoot.empty()) return {};
  std::string folder = dataRoot + "/" + toolName + "/web";
  if (!platform::CreateFolders(folder)) return {};
  WriteFileIfChanged(folder + "/index.html", pageUtf8);
  if (!IsFile(folder + "/index.html")) return {};
  WriteFileIfChanged(folder + "/app.js", bridgeUtf8);
  WriteFileIfChanged(folder + "/app.css", cssUtf8);
  return IsFile(folder + "/app.css") ? folder : std::string();
}

std::string ResolveUserDataFolder(const std::string& dataRoot, const std::string& tempRoot,
                                  const std::string& relative) {
  std::string path = dataRoot + "/" + relative;
  platform::CreateFolders(path);
  std::string probe = path + "/~w.tmp";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    return path;
  }
  path = tempRoot + "/" + relative;
  platform::CreateFolders(path);
  return path;
}

}  // namespace WebView2ToolHost
