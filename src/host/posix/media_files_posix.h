#pragma once
// The media answers' view of the POSIX file system.
#include "host/core/media.h"

namespace WebView2ToolHost {

class PosixMediaFiles final : public MediaFiles {
 public:
  std::string FullPath(std::string_view path) override;
  bool Stat(const std::string& path, bool& isDirectory, uint64_t& size) override;
  bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
                 std::string& bytes) override;
};

// "." and ".." folded and repeated separators merged, on the text alone (like Windows' full-path
// call, symbolic links are not followed). A relative path is taken against cwd.
std::string FoldPath(std::string_view path, std::string_view cwd);

}  // namespace WebView2ToolHost
