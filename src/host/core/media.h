#pragma once
// Folders the page maps for its media, and the answers to requests for files below them. The
// answers are made here; the backend only serves them (Linux: a loopback HTTP server). Paths
// are native UTF-8 strings. UI thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WebView2ToolHost {

constexpr uint64_t kWholeFileMemoryLimit = 8388608;  // above this a whole file is streamed
constexpr uint64_t kRangeLimit = 4194304;            // most bytes in one range answer

// The file system as the media answers see it; a seam so the answers are testable.
class MediaFiles {
 public:
  virtual ~MediaFiles() = default;
  // Absolute form of a path, "." and ".." folded without touching the disk; the text as given
  // when that cannot be done.
  virtual std::string FullPath(std::string_view path) = 0;
  // false when the path does not exist (or cannot be queried).
  virtual bool Stat(const std::string& path, bool& isDirectory, uint64_t& size) = 0;
  // Exactly count bytes from offset; false on any failure or short read. count 0 succeeds.
  virtual bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
                         std::string& bytes) = 0;
};

std::string MimeTypeForPath(std::string_view path);
// "%" and two hex digits become their byte; everything else, "+" and a lone "%" included, stays.
std::string PercentDecode(std::string_view bytes);

struct MapResult {
  bool ok = false;
  std::u16string baseUrl;  // on success
  std::u16string message;  // on failure
};

class MediaFolders {
 public:
  // Maps a folder (or the folder of a file) and answers its base URL: server base + key + "/".
  // An empty server base means the media channel is not up.
  MapResult Map(std::u16string_view path, std::string_view serverBase, MediaFiles& files);
  // The folder under a key; empty for an unknown key.
  std::string Folder(std::string_view key) const;

 private:
  std::map<std::string, std::string> folderByKey_;
  // Linux paths are case-sensitive, so a folder is found again by its exact path.
  std::map<std::string, std::u16string> urlByFolder_;
  uint32_t mapCounter_ = 0;
};

struct MediaAnswer {
  enum class Body { Empty, Bytes, File };
  int status = 404;
  const char* reason = "Not Found";
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  Body body = Body::Empty;
  std::string bytes;     // Body::Bytes
  std::string filePath;  // Body::File: the whole file, streamed
  uint64_t fileSize = 0;
};

MediaAnswer NotFoundAnswer();
MediaAnswer ServerErrorAnswer();
// Not found, and not told to a page of another origin either (no CORS header).
MediaAnswer RefusedAnswer();

// The loopback server (Linux) against connections that never show its token: at most this many
// are held at once (a new one drops the oldest), each for at most this long without a request
// that carries the token; a connection that would leave fewer free descriptors than the reserve
// is closed at once, and after a failed accept the listener rests before it accepts again.
constexpr int kMediaUnauthenticatedCap = 16;
constexpr int kMediaUnauthenticatedMs = 5000;
constexpr int kMediaDescriptorReserve = 64;
constexpr int kMediaAcceptPauseMs = 100;

// A request to the loopback server. Without the token nothing is told, not even to a page of
// another origin (404 without the CORS header); methods other than GET and HEAD answer 405.
MediaAnswer AnswerServedRequest(bool tokenOk, std::string_view method, const MediaFolders& folders,
                                std::string_view rest, std::string_view range, MediaFiles& files);

// The answer to one request. rest is the request path after the server's base, still
// percent-encoded, with the query (if any) appended after "?"; range is the Range header or empty.
MediaAnswer AnswerMediaRequest(const MediaFolders& folders, std::string_view rest,
                               std::string_view range, MediaFiles& files);

}  // namespace WebView2ToolHost
