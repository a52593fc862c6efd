/*
 * Works out per-user folders from environment variables with fixed fallbacks, and creates chains
 * of folders with mkdir. Apart from HOME, a variable counts only when it starts with "/".
 * CreatePrivateFolders leaves the root to CreateFolders, then walks the relative part itself,
 * because it has to check each folder it passes.
 */
#include <cerrno>
#include <string_view>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folders.h"

namespace platform {

namespace {

std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  // No password-database look-up: the command line is linked statically, where that would need
  // the system's name-service libraries at run time.
  return "/";
}

std::string EnvOr(const char* name, const char* homeRelative) {
  const char* value = getenv(name);
  // XDG says a relative value is invalid and must be ignored.
  if (value && value[0] == '/') return std::string(value);
  return std::string(HomeFolder() + homeRelative);
}

}  // namespace

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  // readlink writes no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string UserConfigFolder() { return EnvOr("XDG_CONFIG_HOME", "/.config"); }
std::string UserDataFolder() { return EnvOr("XDG_DATA_HOME", "/.local/share"); }

std::string UserRuntimeFolder() {
  const char* value = getenv("XDG_RUNTIME_DIR");
  return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string TempFolder() {
  const char* value = getenv("TMPDIR");
  return value && value[0] == '/' ? std::string(value) : "/tmp";
}

bool CreateFolders(const std::string& path) {
  const std::string& native = path;
  if (native.empty()) return false;
  // Makes each prefix in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps a leading slash
  // from yielding an empty name.
  for (size_t pos = 1; pos <= native.size(); ++pos) {
    if (pos == native.size() || native[pos] == '/') {
      std::string part = native.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also what a plain file gives, so this last look decides; stat follows links, so a
  // link to a folder passes.
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreatePrivateFolders(const std::string& root, const std::string& relative) {
  if (root.empty() || relative.empty() || !CreateFolders(root)) return false;
  std::string path = root;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string_view part(relative.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    path += '/';
    path += part;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat: a link planted in its place is not followed, and refused.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 022) != 0)
      return false;
    // Parents may be readable by others (0755 passes the test above), but once start has run past
    // the text the folder must have no group or other bits: 0750 is refused.
    if (start >= relative.size() && (st.st_mode & 077) != 0) return false;
  }
  // A relative path of only slashes and "." adds nothing and is answered with false.
  return path != root;
}

std::string PathFromFileUri(std::string path) { return path; }

}  // namespace platform
