#pragma once
// Answers of the page's own scheme: which file of the web folder a request may read, and its
// content type.
#include <string>
#include <string_view>

namespace WebView2ToolHost {

struct PageAnswer {
  int status = 404;          // 200 or 404
  std::string path;          // with 200: the file to send, its real path inside the folder
  std::string contentType;   // with 200
};

// "/a/b.css" relative to the folder ("/" is index.html). Empty segments, and segments that
// start with a dot (hidden entries, "." and ".."), are refused: false.
bool SafeRelativePath(std::string_view path, std::string& relative);
// By the file's extension; application/octet-stream when unknown.
std::string_view ContentTypeOf(std::string_view path);
// A request for path (decoded, UTF-8) under folder. The file's resolved real path must lie
// inside the folder's real path, so a symbolic link cannot lead out of it.
PageAnswer AnswerFolderRequest(const std::string& folder, std::string_view path);

}  // namespace WebView2ToolHost
