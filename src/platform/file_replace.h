#pragma once
// Replacing a file whole: readers see the old content or the new one, never a part of either.
#include <string>
#include <string_view>

namespace platform {

// Writes bytes under a temporary name beside path, then renames it over path. False when any
// step failed; the temporary is then removed and path keeps what it held.
bool ReplaceFileContent(const std::string& path, std::string_view bytes);

// Removes a file; true when it is gone afterwards.
bool RemoveFile(const std::string& path);

}  // namespace platform
