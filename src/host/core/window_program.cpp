#include <string>
#include <vector>

#include "host/core/window_program.h"

// Set by the build from the install layout; relative, so an installed tree can be moved.
#ifndef QUENLAR_WINDOW_PROGRAM_DIR
#define QUENLAR_WINDOW_PROGRAM_DIR "../libexec/quenlar"
#endif
#ifndef QUENLAR_MAIN_PROGRAM_DIR
#define QUENLAR_MAIN_PROGRAM_DIR "../../bin"
#endif

namespace WebView2ToolHost {

std::vector<std::string> WindowProgramCandidates(const std::string& exeFolder) {
  std::string folder = exeFolder.empty() ? std::string(".") : exeFolder;
  std::string installed = folder;
  std::string relative = QUENLAR_WINDOW_PROGRAM_DIR;
  // The executable's path comes resolved from the system, so dropping a folder for each leading
  // ".." names the same file, and the path that ps shows stays short.
  while (relative.rfind("../", 0) == 0) {
    size_t slash = installed.rfind('/');
    if (slash == std::string::npos || installed.substr(slash + 1) == "..") break;
    installed.erase(slash == 0 ? 1 : slash);
    relative.erase(0, 3);
  }
  if (installed.back() != '/') installed += '/';
  return {folder + "/" + kWindowProgramName, installed + relative + "/" + kWindowProgramName};
}

std::vector<std::string> MainProgramCandidates(const std::string& windowFolder) {
  std::string folder = windowFolder.empty() ? std::string(".") : windowFolder;
  std::string installed = folder;
  std::string relative = QUENLAR_MAIN_PROGRAM_DIR;
  // As above: each leading ".." drops a folder of the resolved path.
  while (relative.rfind("../", 0) == 0 || relative == "..") {
    size_t slash = installed.rfind('/');
    if (slash == std::string::npos || installed.substr(slash + 1) == "..") break;
    installed.erase(slash == 0 ? 1 : slash);
    relative.erase(0, relative.size() > 2 ? 3 : 2);
  }
  if (installed.back() != '/') installed += '/';
  if (!relative.empty()) installed += relative + "/";
  return {folder + "/" + kMainProgramName, installed + kMainProgramName};
}

}  // namespace WebView2ToolHost
