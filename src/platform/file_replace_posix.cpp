/*
 * Deletes a name with unlink; one already missing counts as success.
 */
#include <cerrno>
#include <unistd.h>

#include "platform/file_replace.h"

namespace platform {

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
