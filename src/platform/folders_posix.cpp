#include <cerrno>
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
  for (size_t pos = 1; pos <= native.size(); ++pos) {
    if (pos == native.size() || native[pos] == '/') {
      std::string part = native.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PathFromFileUri(std::string path) { return path; }

}  // namespace platform
