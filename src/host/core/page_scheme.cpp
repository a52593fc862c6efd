/*
 * Answers a page request with a file from the web folder. The request path is first checked as
 * text by SafeRelativePath, then resolved on disk and compared with the folder, because a symbolic
 * link can lead elsewhere even when the text looks harmless.
 */
#include "host/core/page_scheme.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace WebView2ToolHost {

bool SafeRelativePath(std::string_view path, std::string& relative) {
  if (path.empty() || path[0] != '/') return false;
  std::string p(path.substr(1));
  // "/" alone serves index.html.
  if (p.empty()) p = "index.html";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string_view segment(p.data() + start, end - start);
    // The leading dot rule covers ".", ".." and hidden files. Empty segments are refused too, so
    // "/docs/" fails on the part after its last slash. The output is written only once all
    // segments have passed.
    if (segment.empty() || segment[0] == '.' || segment.find('\0') != std::string_view::npos)
      return false;
    start = end + 1;
  }
  relative = std::move(p);
  return true;
}

std::string_view ContentTypeOf(std::string_view path) {
  static const struct {
    std::string_view ext, type;
  } kTypes[] = {{".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
                {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
                {".json", "application/json"}, {".svg", "image/svg+xml"},
                {".png", "image/png"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"}};
  for (const auto& t : kTypes) {
    // The comparison is case-sensitive: ".HTML" gets the generic type.
    if (path.ends_with(t.ext)) return t.type;
  }
  return "application/octet-stream";
}

PageAnswer AnswerFolderRequest(const std::string& folder, std::string_view path) {
  namespace fs = std::filesystem;
  PageAnswer answer;
  std::string relative;
  if (folder.empty() || !SafeRelativePath(path, relative)) return answer;
  std::error_code error;
  // Both paths are made canonical, so links are resolved on both sides and the comparison below
  // sees real locations. A missing file sets the error and leaves the answer at its defaults.
  fs::path root = fs::canonical(fs::path(folder), error);
  if (error) return answer;
  fs::path file = fs::canonical(root / fs::path(relative), error);
  if (error || !fs::is_regular_file(file, error) || error) return answer;
  // Compared segment by segment: /web-other is not inside /web.
  auto [r, f] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  // The file is inside only if the root's segments ran out first and at least one more follows.
  if (r != root.end() || f == file.end()) return answer;
  answer.status = 200;
  answer.path = file.string();
  // The type follows the requested name, not the name of a link's target.
  answer.contentType = ContentTypeOf(relative);
  return answer;
}

}  // namespace WebView2ToolHost
