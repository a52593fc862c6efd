/*
 * Resolves media paths to absolute text, reports type and size, and reads byte ranges from regular
 * files. The methods share no state: each stat or read looks the path up again, so a file may
 * change or vanish between calls. ReadRange therefore repeats the file type check on its own
 * descriptor.
 */
#include "host/posix/media_files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace WebView2ToolHost {

std::string FoldPath(std::string_view path, std::string_view cwd) {
  std::string joined;
  if (!path.starts_with('/')) joined.append(cwd).append(1, '/');
  joined.append(path);
  // These views point into joined, which must stay unchanged until out is built.
  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // At the root ".." is dropped: "a/../../../b" with cwd "/x" gives "/b".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : segments) {
    out += '/';
    out += seg;
  }
  if (out.empty()) out.push_back('/');
  // A trailing separator stays, as the caller trims it by its own rule.
  if (path.size() > 1 && path.ends_with('/') && out != "/") out += '/';
  return out;
}

std::string PosixMediaFiles::FullPath(std::string_view path) {
  if (path.starts_with('/')) return FoldPath(path, "/");
  char buffer[4096];
  // Without a working directory the relative path goes back unfolded.
  if (!getcwd(buffer, sizeof buffer)) return std::string(path);
  return FoldPath(path, buffer);
}

bool PosixMediaFiles::Stat(const std::string& path, bool& isDirectory, uint64_t& size) {
  struct stat st;
  // Pipes and devices are no media files: reading one could stall the UI thread.
  if (stat(path.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return false;
  isDirectory = S_ISDIR(st.st_mode);
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool PosixMediaFiles::ReadRange(const std::string& path, uint64_t offset, uint64_t count,
                                std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK keeps the open from waiting for a writer if the path is now a pipe.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool ok = true;
  // A count too large to allocate becomes a plain failure, and the descriptor still gets closed.
  try {
    bytes.resize(count);
  } catch (...) {
    ok = false;
  }
  uint64_t done = 0;
  while (ok && done < count) {
    ssize_t n = pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before count bytes, so a short range fails as a whole.
    if (n <= 0) ok = false;
    else done += static_cast<uint64_t>(n);
  }
  close(fd);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace WebView2ToolHost
