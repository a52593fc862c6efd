// Mapped media folders and the answers to file requests, over an in-memory file system.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/core/media.h"
#include "host/posix/media_files_posix.h"
#include "text/utf8.h"

namespace WebView2ToolHost {
namespace {

// Files by path with a size; content byte i of a file is 'a' + i % 26 (large files stay virtual).
class FakeFiles : public MediaFiles {
 public:
  // Keys are absolute, already folded paths, because lookups compare the exact string. The value
  // is the size in bytes; no content is stored, which lets a test declare a file of ten million
  // bytes for free.
  std::map<std::string, uint64_t> files;
  // Only the presence of a key counts: Stat never looks at the bool, so an entry set to false
  // would still be a folder.
  std::map<std::string, bool> folders;
  // Stat still reports this path with its size while ReadRange refuses it, which models a file
  // that exists but fails on reading.
  std::string unreadable;
  // Counts calls of ReadRange, failed ones included, as the increment comes before the checks.
  int reads = 0;

  // Relative paths resolve against a fixed folder rather than the process's own, so "../media"
  // becomes "/media" wherever the tests run.
  std::string FullPath(std::string_view path) override { return FoldPath(path, "/cwd"); }
  // Folders are looked up first, so a path present in both maps is a folder. When the path is
  // unknown, both outputs keep their old values.
  bool Stat(const std::string& path, bool& isDirectory, uint64_t& size) override {
    if (folders.count(path)) {
      isDirectory = true;
      size = 0;
      return true;
    }
    auto it = files.find(path);
    if (it == files.end()) return false;
    isDirectory = false;
    size = it->second;
    return true;
  }
  // A range past the end fails as a whole instead of coming back short, so callers must clamp to
  // the size from Stat first. For a size of 4, offset 1 with count 3 passes and offset 2 with
  // count 3 fails.
  bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
                 std::string& bytes) override {
    ++reads;
    // The count check has to stand before files[path], which would otherwise insert a missing path
    // as an empty file and make later Stat calls find it.
    if (path == unreadable || !files.count(path) || offset + count > files[path]) return false;
    bytes.clear();
    // Letters follow the absolute offset, not the position in the answer: bytes 1-2 read as "bc".
    // A range served from the wrong offset therefore shows up in the body.
    for (uint64_t i = 0; i < count; ++i) bytes += static_cast<char>('a' + (offset + i) % 26);
    return true;
  }
};

std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }
// The trailing slash matters, since the expected base URLs are this text followed directly by the
// key and a slash.
constexpr std::string_view kBase = "http://127.0.0.1:5/tok/";

TEST(MediaMap, KeysReuseAndFailures) {
  FakeFiles fs;
  // No key but the root ends in a slash, while FoldPath keeps a trailing one. The "/media/" row
  // thus passes only if Map drops it before asking Stat. "/media/sub" is absent on purpose:
  // "sub/.." folds away as text and needs no real folder.
  fs.folders = {{"/media", true}, {"/Media", true}, {"/other", true}, {"/", true}};
  fs.files = {{"/media/clip.mp4", 3}, {"/clip.mp4", 3}};
  // One object serves all rows, so their order is part of the test: new paths get keys 1 to 5 in
  // order of first appearance, and moving a row changes the expected URLs.
  MediaFolders folders;
  struct Row {
    const char16_t* path;
    const char* expected;  // base URL, or the failure message
  } rows[] = {
      {u"/media/", "http://127.0.0.1:5/tok/1/"},
      {u"/media", "http://127.0.0.1:5/tok/1/"},
      {u"//media/./sub/..", "http://127.0.0.1:5/tok/1/"},
      {u"/media/clip.mp4", "http://127.0.0.1:5/tok/1/"},  // a file maps its folder
      // Linux names differ by case: another folder, another key.
      {u"/Media", "http://127.0.0.1:5/tok/2/"},
      {u"/other", "http://127.0.0.1:5/tok/3/"},
      {u"/", "http://127.0.0.1:5/tok/4/"},
      {u"/clip.mp4", "http://127.0.0.1:5/tok/5/"},  // below the root: the file itself
      {u"../media", "http://127.0.0.1:5/tok/1/"},   // relative to /cwd
      {u"", "路径为空"},
      {u"/missing", "路径不存在"},
  };
  for (const Row& row : rows) {
    MapResult r = folders.Map(row.path, kBase, fs);
    EXPECT_EQ(r.ok ? U8(r.baseUrl) : U8(r.message), row.expected) << U8(row.path);
  }
  EXPECT_EQ(folders.Folder("1"), "/media");
  EXPECT_EQ(folders.Folder("5"), "/clip.mp4");
  // Keys are matched as text. Parsed as a number, "01" would find "/media"; an unknown key gives
  // an empty string.
  EXPECT_EQ(folders.Folder("01"), "");
  // Known folders answer without the server; new ones need it.
  EXPECT_EQ(U8(folders.Map(u"/other", "", fs).baseUrl), "http://127.0.0.1:5/tok/3/");
  fs.folders["/new"] = true;
  EXPECT_EQ(U8(folders.Map(u"/new", "", fs).message), "媒体通道尚未就绪");
  // The refused attempt above must not use up a key: the next number is still 6, not 7.
  EXPECT_EQ(U8(folders.Map(u"/new", kBase, fs).baseUrl), "http://127.0.0.1:5/tok/6/");
}

TEST(MediaMap, MimeTypesAndDecoding) {
  // The type comes from the extension of the last path segment, ignoring case. "/a.png/noext"
  // shows that a dot in a folder name does not count.
  struct {
    const char* path;
    const char* type;
  } types[] = {{"/a/Photo.JPG", "image/jpeg"},    {"/a/movie.MKV", "video/x-matroska"},
               {"/a/notes.txt", "application/octet-stream"},
               {"/a/x.webm", "video/webm"},      {"/a/x.m4a", "audio/aac"},
               {"/a/x.ts", "video/mp2t"},        {"/a.png/noext", "application/octet-stream"},
               {"/a/x.", "application/octet-stream"}, {"/a/x.tiff", "image/tiff"}};
  for (const auto& t : types) EXPECT_EQ(MimeTypeForPath(t.path), t.type) << t.path;
  // Malformed escapes pass through unchanged and a plus stays a plus. Decoding is a single pass:
  // in "%%41" the first percent sign has no two hex digits after it and stays, then "%41" becomes
  // "A". The output is a std::string because a C string would end at the decoded zero byte.
  struct {
    const char* in;
    std::string out;
  } decodes[] = {{"a%20b", "a b"},   {"%2e%2E", ".."},  {"a+b", "a+b"},     {"100%", "100%"},
                 {"%4", "%4"},       {"%zz", "%zz"},    {"%E4%B8%AD", "中"}, {"%00", std::string(1, '\0')},
                 {"%%41", "%A"}};
  for (const auto& d : decodes) EXPECT_EQ(PercentDecode(d.in), d.out) << d.in;
}

std::string Header(const MediaAnswer& a, const std::string& name) {
  for (const auto& [n, v] : a.headers) {
    if (n == name) return v;
  }
  // A marker instead of an empty string keeps an absent header apart from one sent with an empty
  // value.
  return "<none>";
}

TEST(MediaAnswers, TheServerTellsStrangersNothingAndReadsOnly) {
  FakeFiles fs;
  fs.folders = {{"/m", true}};
  fs.files = {{"/m/a.txt", 5}};
  MediaFolders folders;
  ASSERT_TRUE(folders.Map(u"/m", kBase, fs).ok);
  // The file asked for exists and is the same in each row, so only token and method decide. The
  // token outranks the method: POST without it gets 404 rather than 405, and neither Allow nor the
  // CORS header. Methods are case-sensitive, hence 405 for "get".
  struct Row {
    bool token;
    const char* method;
    int status;
    const char* cors;
    const char* allow;
  } rows[] = {
      {true, "GET", 200, "*", "<none>"},        {true, "HEAD", 200, "*", "<none>"},
      {true, "POST", 405, "*", "GET, HEAD"},    {true, "PUT", 405, "*", "GET, HEAD"},
      {true, "OPTIONS", 405, "*", "GET, HEAD"}, {true, "get", 405, "*", "GET, HEAD"},
      {false, "GET", 404, "<none>", "<none>"},  {false, "POST", 404, "<none>", "<none>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + (row.token ? " with the token" : " without"));
    MediaAnswer a = AnswerServedRequest(row.token, row.method, folders, "1/a.txt", "", fs);
    EXPECT_EQ(a.status, row.status);
    EXPECT_EQ(Header(a, "Access-Control-Allow-Origin"), row.cors);
    EXPECT_EQ(Header(a, "Allow"), row.allow);
  }
}

TEST(MediaAnswers, PathsAndStatuses) {
  FakeFiles fs;
  fs.folders = {{"/m", true}, {"/m/sub", true}};
  // "a..b" must be served, so two dots may be refused only as a whole path segment, not wherever
  // they occur in a name.
  fs.files = {{"/m/a b.mp4", 5},  {"/m/sub/x.png", 4}, {"/m/a..b", 2},
              {"/m/bad.bin", 3},  {"/m/empty.wav", 0}, {"/file.mp4", 2}};
  fs.unreadable = "/m/bad.bin";
  MediaFolders folders;
  ASSERT_TRUE(folders.Map(u"/m", kBase, fs).ok);
  ASSERT_TRUE(folders.Map(u"/file.mp4", kBase, fs).ok);  // key 2: a file, serves nothing
  struct Row {
    const char* rest;
    // The row with 23 nines exceeds 64 bits; it must count as past the end and give 416, not wrap
    // round to a valid offset.
    const char* range;
    int status;
    std::string body;  // "" for none checked beyond the status
  } rows[] = {
      {"1/a%20b.mp4", "", 200, "abcde"},
      {"1/sub/x.png", "", 200, "abcd"},
      {"1/sub%2Fx.png", "", 200, "abcd"},  // an encoded separator still separates
      {"1/a..b", "", 200, "ab"},
      {"1/../secret.txt", "", 404, "not found"},
      {"1/%2E%2E/x", "", 404, "not found"},
      {"1/sub/..", "", 404, "not found"},
      {"1/C:/x.txt", "", 404, "not found"},
      {"9/x.png", "", 404, "not found"},
      {"1/sub/x.png?t=5", "", 404, "not found"},  // the query is part of the name
      {"1/", "", 404, "not found"},
      {"1", "", 404, "not found"},
      {"1/sub", "", 404, "not found"},
      {"1/a%00b.mp4", "", 404, "not found"},
      {"2/x", "", 404, "not found"},
      {"1/bad.bin", "", 500, ""},
      {"1/bad.bin", "bytes=0-", 500, ""},
      {"1/empty.wav", "", 200, ""},
      {"1/empty.wav", "bytes=0-", 416, ""},
      {"1/sub/x.png", "bytes=1-2", 206, "bc"},
      {"1/sub/x.png", "BYTES=2-", 206, "cd"},
      {"1/sub/x.png", "bytes=3-1", 206, "d"},  // last is raised to start
      {"1/sub/x.png", "bytes=1-99", 206, "bcd"},
      {"1/sub/x.png", "bytes=1-1,3-3", 206, "b"},  // only the first range
      {"1/sub/x.png", "bytes= 2-x", 206, "c"},
      {"1/sub/x.png", "bytes=-2", 200, "abcd"},  // suffix ranges read as the whole file
      {"1/sub/x.png", "items=1-2", 200, "abcd"},
      {"1/sub/x.png", "bytes=12", 200, "abcd"},
      {"1/sub/x.png", "bytes=4-", 416, ""},
      {"1/sub/x.png", "bytes=99999999999999999999999-", 416, ""},
  };
  for (const Row& row : rows) {
    MediaAnswer a = AnswerMediaRequest(folders, row.rest, row.range, fs);
    SCOPED_TRACE(std::string(row.rest) + " [" + row.range + "]");
    EXPECT_EQ(a.status, row.status);
    // Bodies of another kind compare as empty text, so 416 and 500 rows expect "", while the 404
    // text is itself a Bytes body.
    EXPECT_EQ(a.body == MediaAnswer::Body::Bytes ? a.bytes : "", row.body);
    // Error answers carry the header too; without it a browser hides a cross-origin answer, status
    // included, from the page's script.
    EXPECT_EQ(Header(a, "Access-Control-Allow-Origin"), "*");
    if (a.status == 200 || a.status == 206) {
      EXPECT_EQ(Header(a, "Content-Length"), std::to_string(a.bytes.size()));
    }
  }
  MediaAnswer a = AnswerMediaRequest(folders, "1/sub/x.png", "bytes=1-2", fs);
  // The whole list is compared, so order counts as well as content. Range ends are inclusive: 1-2
  // is two bytes, out of a total of 4.
  EXPECT_EQ(a.headers, (decltype(a.headers){{"Content-Type", "image/png"},
                                            {"Content-Length", "2"},
                                            {"Content-Range", "bytes 1-2/4"},
                                            {"Accept-Ranges", "bytes"},
                                            {"Access-Control-Allow-Origin", "*"},
                                            {"Cache-Control", "no-cache"}}));
  a = AnswerMediaRequest(folders, "1/empty.wav", "bytes=0-", fs);
  EXPECT_EQ(a.headers, (decltype(a.headers){{"Content-Range", "bytes */0"},
                                            {"Content-Length", "0"},
                                            {"Access-Control-Allow-Origin", "*"}}));
  EXPECT_EQ(std::string(AnswerMediaRequest(folders, "1/bad.bin", "", fs).reason),
            "Internal Server Error");
}

TEST(MediaAnswers, LargeFilesStreamAndRangesAreCapped) {
  FakeFiles fs;
  fs.folders = {{"/m", true}};
  // The two files around the limit pin it as inclusive: exactly the limit is answered from memory,
  // one byte more is streamed.
  fs.files = {{"/m/big.mp4", 10000000}, {"/m/edge.mp4", kWholeFileMemoryLimit},
              {"/m/over.mp4", kWholeFileMemoryLimit + 1}};
  MediaFolders folders;
  ASSERT_TRUE(folders.Map(u"/m", kBase, fs).ok);
  // An open range on a large file is cut to 4194304 bytes, so "bytes=0-" ends at 4194303 and the
  // client has to ask again for the rest. Near the end the file size is the bound: from 9999990
  // only 10 bytes remain.
  struct Row {
    const char* rest;
    const char* range;
    int status;
    MediaAnswer::Body body;
    const char* contentRange;
    uint64_t length;
  } rows[] = {
      {"1/big.mp4", "bytes=0-", 206, MediaAnswer::Body::Bytes, "bytes 0-4194303/10000000", 4194304},
      {"1/big.mp4", "bytes=9999990-", 206, MediaAnswer::Body::Bytes, "bytes 9999990-9999999/10000000", 10},
      {"1/big.mp4", "bytes=10000000-", 416, MediaAnswer::Body::Empty, "bytes */10000000", 0},
      {"1/big.mp4", "bytes=-500", 200, MediaAnswer::Body::File, "<none>", 10000000},
      {"1/big.mp4", "", 200, MediaAnswer::Body::File, "<none>", 10000000},
      {"1/edge.mp4", "", 200, MediaAnswer::Body::Bytes, "<none>", kWholeFileMemoryLimit},
      {"1/over.mp4", "", 200, MediaAnswer::Body::File, "<none>", kWholeFileMemoryLimit + 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.rest) + " [" + row.range + "]");
    MediaAnswer a = AnswerMediaRequest(folders, row.rest, row.range, fs);
    EXPECT_EQ(a.status, row.status);
    EXPECT_EQ(a.body, row.body);
    EXPECT_EQ(Header(a, "Content-Range"), row.contentRange);
    EXPECT_EQ(Header(a, "Content-Length"), std::to_string(row.length));
    if (a.body == MediaAnswer::Body::Bytes) {
      EXPECT_EQ(a.bytes.size(), row.length);
    }
    if (a.body == MediaAnswer::Body::File) {
      // substr(2) drops the "1/" in front, which works only while the key has one digit and the
      // name needs no decoding.
      EXPECT_EQ(a.filePath, "/m/" + std::string(row.rest).substr(2));
      EXPECT_EQ(a.fileSize, row.length);
    }
  }
  // The rows above have already read ranges through the same object, so the count starts afresh
  // here.
  fs.reads = 0;
  AnswerMediaRequest(folders, "1/big.mp4", "", fs);
  EXPECT_EQ(fs.reads, 0);  // a streamed file is never read here
}

TEST(MediaFilesPosix, FoldPath) {
  // Folding works on text alone: ".." at the root stays at the root, and an absolute path ignores
  // the working folder. A trailing slash survives ("/a/b/c/"), but a final ".." leaves none
  // ("/a").
  struct {
    const char* path;
    const char* cwd;
    const char* out;
  } rows[] = {{"a/b", "/home/u", "/home/u/a/b"},  {"/a/./b//c/", "/x", "/a/b/c/"},
              {"/../..", "/x", "/"},             {"../..", "/x/y", "/"},
              {"/a/b/..", "/x", "/a"},           {"/", "/x", "/"},
              {"a..b/.c", "/x", "/x/a..b/.c"}};
  for (const auto& r : rows) EXPECT_EQ(FoldPath(r.path, r.cwd), r.out) << r.path;
}

}  // namespace
}  // namespace WebView2ToolHost
