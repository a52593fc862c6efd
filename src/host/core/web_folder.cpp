#include "host/core/web_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "text/file_read.h"

namespace WebView2ToolHost {

namespace {

// A file the folder may serve: absent (it is written), or a regular file of its own. A link (as
// dotfile managers make them) points outside the folder, where the page scheme rightly refuses
// to follow, and writing through it would change the file it points at.
bool ServableEntry(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return true;
  return !error && status.type() == std::filesystem::file_type::regular;
}

bool SameContent(const std::string& path, std::string_view bytes) {
  platform::File file = platform::OpenForRead(path);
  uint64_t size;
  if (!file.IsOpen() || !platform::FileSize(file, size) || size != bytes.size()) return false;
  text::HeapBuf held;
  return text::ReadOpenFile(file, bytes.size(), false, held) == text::ReadOutcome::Ok && held.AsBytes() == bytes;
}

}  // namespace

bool WriteFileIfChanged(const std::string& path, std::string_view bytes) {
  if (SameContent(path, bytes)) return true;
  // Never truncated in place: a failed or partial write leaves the old file whole.
  return platform::ReplaceFileContent(path, bytes);
}

std::string WriteWebFolder(const std::string& dataRoot, const std::string& toolName,
                           std::string_view pageUtf8, std::string_view bridgeUtf8,
                           std::string_view cssUtf8) {
  if (dataRoot.empty()) return {};
  std::string folder = dataRoot + "/" + toolName + "/web";
  if (!platform::CreateFolders(folder)) return {};
  // The folder is served only when every file holds exactly what this program carries; a stale
  // or missing one would pair the page with another version of its script or style sheet. Any
  // entry that is not a plain file leaves the folder as it is, and the page is shown from memory.
  for (const char* name : {"/index.html", "/app.js", "/app.css"}) {
    if (!ServableEntry(folder + name)) return {};
  }
  bool whole = WriteFileIfChanged(folder + "/index.html", pageUtf8) &&
               WriteFileIfChanged(folder + "/app.js", bridgeUtf8) &&
               WriteFileIfChanged(folder + "/app.css", cssUtf8);
  return whole ? folder : std::string();
}

std::string ResolveUserDataFolder(const std::string& dataRoot, const std::string& tempRoot,
                                  const std::string& relative) {
  std::string path = dataRoot + "/" + relative;
  platform::CreateFolders(path);
  std::string probe = path + "/~w.tmp";
  if (platform::CreateAlways(probe).IsOpen()) {
    platform::RemoveFile(probe);
    return path;
  }
  // The temporary folder is shared: the page's local storage goes only where nobody else can
  // read or replace it.
  if (!platform::CreatePrivateFolders(tempRoot, relative)) return {};
  return tempRoot + "/" + relative;
}

}  // namespace WebView2ToolHost
