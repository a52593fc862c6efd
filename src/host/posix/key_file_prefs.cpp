#include "host/posix/key_file_prefs.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "host/core/names.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text/file_read.h"

namespace WebView2ToolHost {

namespace {

constexpr const char* kGroup = "[Preferences]";
constexpr size_t kMaxFileSize = 1 << 20;  // a preferences file is tiny; refuse anything odd
// A writer holds the lock for one read and one small write; one that waits longer gives up.
constexpr auto kLockWait = std::chrono::seconds(2);

// The writers' lock: a file beside the key file (the key file itself is replaced by rename, so
// its own inode cannot carry a lock). Released when the descriptor closes.
class WriterLock {
 public:
  explicit WriterLock(const std::string& keyPath) {
    std::string path = keyPath + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool ReadWhole(const std::string& path, std::string& out) {
  out.clear();
  platform::File file = platform::OpenForRead(path);
  text::HeapBuf bytes;
  if (!file.IsOpen() || text::ReadOpenFile(file, kMaxFileSize, false, bytes) != text::ReadOutcome::Ok) return false;
  out.assign(bytes.AsBytes());
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Calls fn(name, value, lineStart, lineEnd) for each "Name=value" line.
template <typename Fn>
void ForEachEntry(std::string_view content, Fn fn) {
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    size_t eq = line.find('=');
    if (eq != std::string_view::npos && !line.empty() && line[0] != '[' && line[0] != '#')
      fn(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), pos, end);
    pos = end + 1;
  }
}

}  // namespace

bool ParseDword(std::string_view text, uint32_t& value) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (negative ? v > 2147483648ull : v > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(negative ? 0 - v : v);
  return true;
}

bool KeyFilePrefs::ReadDword(const char* name, uint32_t& value) {
  std::string content;
  if (!ReadWhole(path_, content)) return false;
  bool found = false;
  ForEachEntry(content, [&](std::string_view key, std::string_view text, size_t, size_t) {
    if (key == name) found = ParseDword(text, value);  // the last entry wins
  });
  return found;
}

void KeyFilePrefs::WriteDwords(const std::vector<std::pair<const char*, uint32_t>>& values) {
  size_t slash = path_.rfind('/');
  if (slash == std::string::npos || !platform::CreateFolders(path_.substr(0, slash))) return;
  // A file the user made read-only is left as it is (the replacement would ignore its mode), as
  // a write that fails is.
  struct stat st;
  if (stat(path_.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return;
  // Read, change and replace under the writers' lock, so a second process writing its own keys
  // at the same time keeps them: each write changes only the keys it names.
  WriterLock lock(path_);
  if (!lock.Held()) return;
  std::string content;
  ReadWhole(path_, content);  // a missing or unreadable file starts empty
  for (const auto& [name, v] : values) {
    bool signedValue = std::string_view(name) == "WinX" || std::string_view(name) == "WinY";
    std::string line = std::string(name) + "=" +
                       (signedValue ? std::to_string(static_cast<int32_t>(v)) : std::to_string(v));
    size_t at = std::string::npos, lineEnd = 0;
    ForEachEntry(content, [&](std::string_view key, std::string_view, size_t s, size_t e) {
      if (key == name) {
        at = s;
        lineEnd = e;
      }
    });
    if (at != std::string::npos) {
      content.replace(at, lineEnd - at, line);
    } else {
      if (content.find(kGroup) == std::string::npos) content = std::string(kGroup) + "\n" + content;
      if (!content.empty() && content.back() != '\n') content += '\n';
      content += line + "\n";
    }
  }
  // Readers take no lock: the rename shows them the old file or the new one, never a part.
  platform::ReplaceFileContent(path_, content);
}

std::string PrefsFilePath(std::u16string_view toolName) {
  return platform::UserConfigFolder() + "/" + PrefsFileRelative(toolName);
}

}  // namespace WebView2ToolHost
