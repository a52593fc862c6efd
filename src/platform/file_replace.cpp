// Small files replaced whole, through the one replacement writer of the file seam.
#include "platform/file_replace.h"

#include "platform/files.h"

namespace platform {

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  ReplacementFile file;
  if (!file.Open(path, FileKinds::RegularOnly) || !file.Start(bytes.size())) return false;
  return WriteAll(file.Output(), bytes.data(), bytes.size()) && file.Commit(true);
}

}  // namespace platform
