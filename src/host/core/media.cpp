/*
 * Turns folders on disk into numbered URLs and builds full answers (status, headers, body) for
 * requests below them. MediaFolders::Map stores a folder under a key, and a later request brings
 * that key back as its first path segment, so a media request can succeed only after Map has run.
 * AnswerServedRequest checks token and method, then hands over to AnswerMediaRequest, which finds
 * the file and picks a whole or a partial answer. The disk is reached only through the MediaFiles
 * passed in.
 */
#include "host/core/media.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Leading white space skipped, digits up to the first other character; saturates instead of
// wrapping, so a huge start is simply past the end of the file.
uint64_t ReadUnsigned(std::string_view text) {
  // Text without leading digits gives 0, so "abc" reads as 0 and "12x" as 12.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before multiplying, since the product itself could wrap. With value
    // 1844674407370955161 a digit 5 still fits and gives exactly UINT64_MAX; a digit 6 lowers the
    // bound by one and saturates.
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
  }
  return value;
}

// ".." as a whole segment; two dots inside a longer name are allowed.
bool HasParentSegment(std::string_view rel) {
  size_t start = 0;
  // The <= lets the empty segment after a trailing slash be looked at; the loop still ends,
  // because start becomes size + 1 after the last segment. "a/../b" is caught, "a/..b/c" is not.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Shared by the 200 and 206 answers. Accept-Ranges tells a player that it may seek with range
// requests.
void AddCommonTail(MediaAnswer& a) {
  a.headers.emplace_back("Accept-Ranges", "bytes");
  a.headers.emplace_back("Access-Control-Allow-Origin", "*");
  a.headers.emplace_back("Cache-Control", "no-cache");
}

}  // namespace

std::string MimeTypeForPath(std::string_view path) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {".png", "image/png"},        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".bmp", "image/bmp"},         {".webp", "image/webp"},
      {".tif", "image/tiff"},       {".tiff", "image/tiff"},       {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},    {".mp4", "video/mp4"},         {".m4v", "video/mp4"},
      {".mov", "video/quicktime"},  {".webm", "video/webm"},       {".mkv", "video/x-matroska"},
      {".avi", "video/x-msvideo"},  {".wmv", "video/x-ms-wmv"},    {".flv", "video/x-flv"},
      {".ts", "video/mp2t"},        {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
      {".flac", "audio/flac"},      {".aac", "audio/aac"},         {".m4a", "audio/aac"},
      {".ogg", "audio/ogg"},        {".wma", "audio/x-ms-wma"},
  };
  // The last dot of the whole path counts. For "/a.b/file" the extension becomes ".b/file", which
  // matches no entry and falls through to the generic type.
  size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(path.substr(dot));
    for (char& c : ext) c = LowerAscii(c);
    for (const auto& t : kTypes) {
      if (ext == t.ext) return t.type;
    }
  }
  return "application/octet-stream";
}

std::string PercentDecode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end is copied as it stands. "%41"
    // becomes "A", and its digits are skipped so they are not read twice.
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      int hi = text::HexValue(static_cast<unsigned char>(bytes[i + 1])),
          lo = text::HexValue(static_cast<unsigned char>(bytes[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

MapResult MediaFolders::Map(std::u16string_view pathText, std::string_view serverBase,
                            MediaFiles& files) {
  MapResult result;
  if (pathText.empty()) {
    result.message = u"路径为空";
    return result;
  }
  // The path is made absolute and loses its trailing slashes first, so "/m/a" and "/m/a/" find the
  // same map entry. A lone "/" is kept.
  std::string path = files.FullPath(text::Utf16ToUtf8(pathText));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  bool isDirectory = false;
  uint64_t size = 0;
  if (!files.Stat(path, isDirectory, size)) {
    result.message = u"路径不存在";
    return result;
  }
  if (!isDirectory) {
    // A file maps its folder; a file directly below the root stays as it is (and serves nothing).
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash >= 1) path.resize(slash);
  }
  // Mapping the same folder again returns its earlier URL, so keys don't pile up and URLs already
  // in the page stay the same. This comes before the server base check, so a known folder is
  // answered even with an empty base.
  auto known = urlByFolder_.find(path);
  if (known != urlByFolder_.end()) {
    result.ok = true;
    result.baseUrl = known->second;
    return result;
  }
  if (serverBase.empty()) {
    result.message = u"媒体通道尚未就绪";
    return result;
  }
  // Incremented before use, so the first key is "1". Both maps are filled together: one leads from
  // URL key to folder, the other from folder to URL.
  std::string key = std::to_string(++mapCounter_);
  folderByKey_[key] = path;
  result.ok = true;
  result.baseUrl = text::Utf8ToUtf16Lenient(std::string(serverBase) + key + "/");
  urlByFolder_[path] = result.baseUrl;
  return result;
}

std::string MediaFolders::Folder(std::string_view key) const {
  auto it = folderByKey_.find(std::string(key));
  return it == folderByKey_.end() ? std::string() : it->second;
}

MediaAnswer NotFoundAnswer() {
  MediaAnswer a;
  a.status = 404;
  a.reason = "Not Found";
  // Content-Length is the length of "not found"; the two must change together.
  a.headers = {{"Content-Type", "text/plain"},
               {"Content-Length", "9"},
               {"Access-Control-Allow-Origin", "*"}};
  a.body = MediaAnswer::Body::Bytes;
  a.bytes = "not found";
  return a;
}

MediaAnswer RefusedAnswer() {
  // Built from the ordinary 404 so that status and body stay the same; only the header that lets
  // another origin read the answer is removed.
  MediaAnswer a = NotFoundAnswer();
  std::erase_if(a.headers, [](const auto& h) { return h.first == "Access-Control-Allow-Origin"; });
  return a;
}

MediaAnswer ServerErrorAnswer() {
  MediaAnswer a;
  a.status = 500;
  a.reason = "Internal Server Error";
  // The body keeps its default, Empty, which matches the length of 0.
  a.headers = {{"Content-Length", "0"}, {"Access-Control-Allow-Origin", "*"}};
  return a;
}

MediaAnswer AnswerServedRequest(bool tokenOk, std::string_view method, const MediaFolders& folders,
                                std::string_view rest, std::string_view range, MediaFiles& files) {
  // The token comes before the method, so a caller without it gets the same answer whatever method
  // it used.
  if (!tokenOk) return RefusedAnswer();
  if (method != "GET" && method != "HEAD") {
    MediaAnswer a;
    a.status = 405;
    a.reason = "Method Not Allowed";
    a.headers = {{"Allow", "GET, HEAD"}, {"Content-Length", "0"}, {"Access-Control-Allow-Origin", "*"}};
    return a;
  }
  return AnswerMediaRequest(folders, rest, range, files);
}

MediaAnswer AnswerMediaRequest(const MediaFolders& folders, std::string_view rest,
                               std::string_view range, MediaFiles& files) {
  // "3/clips/a.mp4" splits into key "3" and the path "clips/a.mp4". The split is made before
  // decoding, so an encoded slash can't move the end of the key.
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return NotFoundAnswer();
  std::string folder = folders.Folder(rest.substr(0, slash));
  // Decoded before the checks below, so that "%2e%2e" is seen as ".." and "%00" as a NUL.
  std::string rel = PercentDecode(rest.substr(slash + 1));
  // A NUL would cut the name short at the system call, so such a name names no file here.
  if (folder.empty() || rel.empty() || rel.find(':') != std::string::npos ||
      rel.find('\0') != std::string::npos || HasParentSegment(rel))
    return NotFoundAnswer();
  std::string full = folder;
  // A mapped root already ends in a slash. Since the path is appended as text, one that starts
  // with "/" still lands below the folder.
  if (full.back() != '/') full += '/';
  full += rel;
  bool isDirectory = false;
  uint64_t size = 0;
  if (!files.Stat(full, isDirectory, size) || isDirectory) return NotFoundAnswer();
  std::string type = MimeTypeForPath(full);

  bool ranged = false;
  uint64_t start = 0, end = 0;
  if (range.size() >= 6) {
    bool bytesUnit = true;
    for (size_t i = 0; i < 6; ++i) bytesUnit = bytesUnit && LowerAscii(range[i]) == "bytes="[i];
    std::string_view bounds = range.substr(6);
    size_t dash = bounds.find('-');
    // A dash in first place, as in "bytes=-500", is not taken as a range; such a request gets the
    // whole file, as does an unknown unit.
    if (bytesUnit && dash != std::string_view::npos && dash > 0) {
      ranged = true;
      start = ReadUnsigned(bounds.substr(0, dash));
      std::string_view after = bounds.substr(dash + 1);
      // An open end, as in "bytes=100-", means the last byte of the file. The size test keeps size
      // - 1 from wrapping for an empty file.
      end = after.empty() ? (size ? size - 1 : 0) : ReadUnsigned(after);
    }
  }

  MediaAnswer a;
  if (!ranged) {
    a.status = 200;
    a.reason = "OK";
    a.headers = {{"Content-Type", type}, {"Content-Length", std::to_string(size)}};
    AddCommonTail(a);
    // Up to and including the limit the file is read into the answer; above it only path and size
    // are passed on, so a large video is not held in memory.
    if (size <= kWholeFileMemoryLimit) {
      if (!files.ReadRange(full, 0, size, a.bytes)) return ServerErrorAnswer();
      a.body = MediaAnswer::Body::Bytes;
    } else {
      a.body = MediaAnswer::Body::File;
      a.filePath = full;
      a.fileSize = size;
    }
    return a;
  }
  // An empty file ends here for any range, since even start 0 is not below size 0. Past this point
  // size is at least 1, so size - 1 is valid below.
  if (start >= size) {
    a.status = 416;
    a.reason = "Range Not Satisfiable";
    a.headers = {{"Content-Range", "bytes */" + std::to_string(size)},
                 {"Content-Length", "0"},
                 {"Access-Control-Allow-Origin", "*"}};
    return a;
  }
  // Clamped in this order: not before start, not past the file, not longer than the limit. For a
  // file of 10000000 bytes "bytes=0-" gives last 9999999, then 4194303, so count is 4194304.
  // Content-Range reports the shortened span, and the client asks again for the rest.
  uint64_t last = std::max(end, start);
  if (last >= size) last = size - 1;
  if (last - start + 1 > kRangeLimit) last = start + kRangeLimit - 1;
  uint64_t count = last - start + 1;
  // Read before the 206 fields are set; a short read gives a fresh 500 answer instead of a partial
  // body.
  if (!files.ReadRange(full, start, count, a.bytes)) return ServerErrorAnswer();
  a.status = 206;
  a.reason = "Partial Content";
  a.headers = {{"Content-Type", type},
               {"Content-Length", std::to_string(count)},
               {"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(last) +
                                     "/" + std::to_string(size)}};
  AddCommonTail(a);
  a.body = MediaAnswer::Body::Bytes;
  return a;
}

}  // namespace WebView2ToolHost
