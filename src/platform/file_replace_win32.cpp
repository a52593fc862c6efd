/*
 * Deletes a file by its widened path; a missing file counts as success, a missing folder
 * (ERROR_PATH_NOT_FOUND) does not.
 */
#include <windows.h>

#include <string>

#include "platform/file_replace.h"
#include "platform/text_win32.h"

namespace platform {

bool RemoveFile(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  return DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
