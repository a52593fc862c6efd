// The page's service requests over recording platforms: pickers, clipboard, opening, relaunch,
// window switches, drops and folder mapping.
#include <gtest/gtest.h>

#include <utility>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/host_engine.h"
#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/shell_requests.h"
#include "host/core/window_program.h"
#include "host/posix/media_files_posix.h"
#include "fake_platform.h"
#include "map_prefs.h"

namespace WebView2ToolHost {
namespace {

// The recording platform, with the page's messages and the posted window messages apart.
class PagePlatform : public FakePlatform {
 public:
  // Replies in the order they were posted, converted to UTF-8. Tests compare the full list with
  // literal JSON, so an extra reply, a changed order or a renamed key fails them.
  std::vector<std::string> page;  // posted JSON
  // Keeps the message number alone; the pointer passed with it is dropped.
  std::vector<uint32_t> messages;
  // Returning false leaves the out parameter untouched, so neither a placement nor a zoom is
  // supplied to the code under test.
  bool GetPlacement(WindowPlacement&) override { return false; }
  bool GetZoom(double&) override { return false; }
  void PostMessage(uint32_t m, void*) override { messages.push_back(m); }
  void PostPageJson(std::u16string_view json) override { page.push_back(U8(json)); }
};

// Logs calls in order and answers from values the test sets beforehand. Clipboard reads and
// relaunches are asynchronous here: their callbacks are stored, and the test decides when, and
// with what result, they complete.
class FakeServices : public ServicePlatform {
 public:
  std::vector<std::string> calls;
  // Returned by every dialog until a test replaces it. Left at its default it leads to a reply
  // with cancel set to true and no paths.
  PickResult pick;
  FileDialogRequest lastDialog;
  bool clipboardOk = true, openOk = true;
  std::u16string clipboard;
  // Holds the latest read only. A second read overwrites it, so a test must complete the first one
  // before it sends another.
  std::function<void(std::u16string)> pendingRead;
  std::function<void(bool)> pendingRelaunch;
  std::vector<std::string> relaunchArgs;
  std::string base = "http://127.0.0.1:7/t/";
  // The POSIX implementation rather than a recorder, so the folder mapping test needs directories
  // that exist on disk.
  PosixMediaFiles files;

  std::function<void()> whileOpen;  // runs inside the dialog's modal loop
  PickResult ShowFileDialog(const FileDialogRequest& r) override {
    calls.push_back("dialog");
    lastDialog = r;
    // The hook is emptied before it runs. If it led to another dialog, that one would find no hook
    // and return, instead of calling itself without end.
    if (auto inside = std::exchange(whileOpen, nullptr)) inside();
    return pick;
  }
  void CloseDialogs() override { calls.push_back("close dialogs"); }
  bool WriteClipboardText(std::u16string_view t) override {
    calls.push_back("write " + U8(t));
    if (clipboardOk) clipboard = t;
    return clipboardOk;
  }
  // Returns before any answer exists; the reply to the page appears when the test calls
  // pendingRead.
  void ReadClipboardText(std::function<void(std::u16string)> done) override {
    calls.push_back("read");
    pendingRead = std::move(done);
  }
  bool OpenPath(const std::string& p) override {
    calls.push_back("path " + p);
    return openOk;
  }
  bool OpenUrl(const std::string& u) override {
    calls.push_back("url " + u);
    return openOk;
  }
  void RelaunchElevated(const std::vector<std::string>& args,
                        std::function<void(bool)> done) override {
    calls.push_back("relaunch");
    relaunchArgs = args;
    pendingRelaunch = std::move(done);
  }
  // The call is logged, so a list of calls without "server" shows that a request was settled
  // before the base address was needed.
  std::string MediaServerBase() override {
    calls.push_back("server");
    return base;
  }
  MediaFiles& Files() override { return files; }
};

// One request handler wired to recording parts. requests is built from host, platform and
// services, and members are initialized in declaration order, so it has to stay below those three.
struct Fixture {
  HostConfig config;
  ToolHost host;
  PagePlatform platform;
  FakeServices services;
  MapPrefs prefs;
  ShellRequests requests{host, platform, services};
  Fixture() {
    // Splits into two arguments, --gui and a b. The relaunch test relies on this when a request
    // brings no arguments of its own.
    config.commandLine = u"--gui \"a b\"";
    InitToolHost(host, config, u"Quenlar");
    host.prefs = &prefs;
  }
};

using Lines = std::vector<std::string>;

// The text is read as name|pattern pairs, and an all-files entry is appended even if the filter
// already had one. A text without a bar is a pattern that gets a generated name. An empty name
// takes its pattern as the name, and a last name without a pattern is dropped: "Text|*.txt|Images"
// yields Text and the all-files entry.
TEST(FilePicker, ParseFilter) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct {
    const char16_t* filter;
    Pairs expected;
  } rows[] = {
      {u"", {{"所有文件 (*.*)", "*.*"}}},
      {u"所有文件 (*.*)|*.*", {{"所有文件 (*.*)", "*.*"}, {"所有文件 (*.*)", "*.*"}}},
      {u"*.txt;*.md", {{"匹配的文件 (*.txt;*.md)", "*.txt;*.md"}, {"所有文件 (*.*)", "*.*"}}},
      {u"Text|*.txt|Images", {{"Text", "*.txt"}, {"所有文件 (*.*)", "*.*"}}},
      {u"|*.log|Logs|", {{"*.log", "*.log"}, {"所有文件 (*.*)", "*.*"}}},
      {u"A|*.a|B|*.b;*.c", {{"A", "*.a"}, {"B", "*.b;*.c"}, {"所有文件 (*.*)", "*.*"}}},
      {u"|", {{"所有文件 (*.*)", "*.*"}}},
  };
  for (const auto& row : rows) {
    Pairs got;
    // Both halves become UTF-8 so that they compare with the narrow literals and print readably on
    // failure.
    for (const auto& [name, pattern] : ParseFilter(row.filter)) got.emplace_back(U8(name), U8(pattern));
    EXPECT_EQ(got, row.expected) << U8(row.filter);
  }
}

// A non-empty mode decides alone, which is why "open" with kind "folder" still opens files. kind
// counts only when mode is empty. Both are case-sensitive, and unknown words fall back to Open.
TEST(FilePicker, ModeSelection) {
  struct {
    const char16_t* mode;
    const char16_t* kind;
    PickMode expected;
  } rows[] = {{u"save", u"", PickMode::Save},     {u"Save", u"", PickMode::Open},
              {u"folder", u"", PickMode::Folder}, {u"multi", u"", PickMode::Multi},
              {u"open", u"folder", PickMode::Open}, {u"", u"folder", PickMode::Folder},
              {u"", u"Folder", PickMode::Open},   {u"", u"", PickMode::Open},
              {u"x", u"", PickMode::Open}};
  for (const auto& row : rows)
    EXPECT_EQ(PickModeOf(row.mode, row.kind), row.expected) << U8(row.mode) << "/" << U8(row.kind);
}

TEST(FilePicker, OneReplyPerRequest) {
  Fixture f;
  f.requests.Pick(uR"({"type":"pick","id":"p1","mode":"save","title":"T","defaultName":"x.txt","filter":"*.txt"})");
  EXPECT_EQ(f.services.lastDialog.mode, PickMode::Save);
  EXPECT_EQ(U8(f.services.lastDialog.title), "T");
  EXPECT_EQ(U8(f.services.lastDialog.defaultName), "x.txt");
  // The single pattern *.txt gives its own entry plus the all-files entry.
  EXPECT_EQ(f.services.lastDialog.filters.size(), 2u);
  // Three paths, one with quotes: path repeats the first of them, paths lists all three, and the
  // quotes must come out escaped in the JSON.
  f.services.pick = {false, {u"/a/1", u"/b/\"2\"", u"/c/3"}};
  f.requests.Pick(uR"({"type":"pick","id":"p2","mode":"multi","defaultName":"x.txt"})");
  EXPECT_EQ(U8(f.services.lastDialog.defaultName), "");  // a name only in save mode
  // Cancelled yet carrying a path: the cancel wins and the reply lists nothing. This request also
  // has no id, which is answered with an empty one.
  f.services.pick = {true, {u"/ignored"}};
  f.requests.Pick(uR"({"type":"pick","mode":"open"})");
  // With no web view there is nobody to answer, so p4 adds nothing to the three replies before it.
  f.platform.webView = false;
  f.requests.Pick(uR"({"type":"pick","id":"p4"})");
  EXPECT_EQ(f.platform.page,
            (Lines{R"({"type":"pick","id":"p1","cancel":true,"path":"","paths":[]})",
                   R"({"type":"pick","id":"p2","cancel":false,"path":"/a/1","paths":["/a/1","/b/\"2\"","/c/3"]})",
                   R"({"type":"pick","id":"","cancel":true,"path":"","paths":[]})"}));
}

TEST(FilePicker, APickWhileAChooserIsOpenAnswersACancelAtOnce) {
  // A second pick dispatched inside the first chooser's loop (a fast double-click) never stacks
  // a second dialog; the close sequence then ends the one that is open.
  Fixture f;
  // The fixture leaves this unset. The close sequence reaches the open dialog through the host, so
  // without it "close dialogs" would not be logged.
  f.host.services = &f.requests;
  f.services.pick = {false, {u"/a/1"}};
  // Runs while the call for p1 is still on the stack. p2 must be answered right here, and the
  // window then starts closing before p1 gets its result.
  f.services.whileOpen = [&] {
    f.requests.Pick(uR"({"type":"pick","id":"p2","mode":"open"})");
    RunCloseSequence(f.host, f.platform);
  };
  f.requests.Pick(uR"({"type":"pick","id":"p1","mode":"open"})");
  EXPECT_EQ(f.services.calls, (Lines{"dialog", "close dialogs"}));
  // The first answer finds the page gone with the window.
  EXPECT_EQ(f.platform.page,
            (Lines{R"({"type":"pick","id":"p2","cancel":true,"path":"","paths":[]})"}));
  // Once closing, a pick opens nothing.
  f.requests.Pick(uR"({"type":"pick","id":"p3","mode":"open"})");
  // Still the two calls from before: p3 reached no dialog.
  EXPECT_EQ(f.services.calls.size(), 2u);
}

TEST(ShellServices, WebAddressRule) {
  struct {
    const char16_t* url;
    bool ok;
  } rows[] = {{u"https://example.com", true}, {u"HTTPS://example.com", true},
              {u"Http://x", true},            {u"http://", true},
              {u"http:/", false},             {u"ftp://x", false},
              {u"mailto:a@b", false},         {u"example.com", false},
              {u"", false},                   {u" https://x", false},
              {u"file:///etc/passwd", false}, {u"httpss://x", false}};
  for (const auto& row : rows) EXPECT_EQ(IsWebAddress(row.url), row.ok) << U8(row.url);
}

// The flag selects the field that is read: url when true, path when false. u4 and p2 carry the
// other field, so they are refused without a platform call and are absent from the call list. p3
// does reach the platform and reports its failure.
TEST(ShellServices, OpenTargets) {
  Fixture f;
  f.requests.OpenTarget(uR"({"type":"openUrl","id":"u1","url":"HTTPS://example.com/a b"})", true);
  f.requests.OpenTarget(uR"({"type":"openUrl","id":"u2","url":"http://"})", true);
  f.requests.OpenTarget(uR"({"type":"openUrl","id":"u3","url":"mailto:a@b"})", true);
  f.requests.OpenTarget(uR"({"type":"openUrl","id":"u4","path":"https://x"})", true);
  f.requests.OpenTarget(uR"({"type":"openPath","id":"p1","path":"/tmp/x y.txt"})", false);
  f.requests.OpenTarget(uR"({"type":"openPath","id":"p2","url":"/tmp"})", false);
  f.services.openOk = false;
  f.requests.OpenTarget(uR"({"type":"openPath","id":"p3","path":"/nope"})", false);
  EXPECT_EQ(f.services.calls, (Lines{"url HTTPS://example.com/a b", "url http://",
                                     "path /tmp/x y.txt", "path /nope"}));
  EXPECT_EQ(f.platform.page, (Lines{R"({"type":"action","id":"u1","ok":true})",
                                    R"({"type":"action","id":"u2","ok":true})",
                                    R"({"type":"action","id":"u3","ok":false})",
                                    R"({"type":"action","id":"u4","ok":false})",
                                    R"({"type":"action","id":"p1","ok":true})",
                                    R"({"type":"action","id":"p2","ok":false})",
                                    R"({"type":"action","id":"p3","ok":false})"}));
}

// A write is answered at once with an empty text field, whether it worked or not. Writing an empty
// string is a real write and reaches the platform.
TEST(ShellServices, Clipboard) {
  Fixture f;
  f.requests.Clipboard(uR"({"type":"clipboard","id":"w1","op":"write","text":"a\"b\n中"})");
  f.requests.Clipboard(uR"({"type":"clipboard","id":"w2","op":"write","text":""})");
  f.services.clipboardOk = false;
  f.requests.Clipboard(uR"({"type":"clipboard","id":"w3","op":"write","text":"x"})");
  f.requests.Clipboard(uR"({"type":"clipboard","id":"r1","op":"Write"})");  // any other op reads
  EXPECT_EQ(f.platform.page.size(), 3u);  // the read answers when the text arrives
  // Stops the test here if no read was started, because calling an empty std::function throws.
  ASSERT_TRUE(f.services.pendingRead);
  f.services.pendingRead(u"got\t\"it\"");
  // No op at all is a read too.
  f.requests.Clipboard(uR"({"type":"clipboard","id":"r2"})");
  f.services.pendingRead(u"");  // nothing in time, or an image only
  EXPECT_EQ(f.services.calls, (Lines{"write a\"b\n中", "write ", "write x", "read", "read"}));
  EXPECT_EQ(f.platform.page,
            (Lines{R"({"type":"clipboard","id":"w1","ok":true,"text":""})",
                   R"({"type":"clipboard","id":"w2","ok":true,"text":""})",
                   R"({"type":"clipboard","id":"w3","ok":false,"text":""})",
                   R"({"type":"clipboard","id":"r1","ok":true,"text":"got\t\"it\""})",
                   R"({"type":"clipboard","id":"r2","ok":true,"text":""})"}));
}

// The requested text wins whenever it is not empty, even if it is only blanks: two spaces give no
// arguments and do not fall back to the launch text. A quoted empty string is one empty argument.
// Two backslashes before a closing quote become one, and a backslash before a quote yields a plain
// quote.
TEST(ShellServices, RelaunchArguments) {
  struct {
    const char16_t* requested;
    const char16_t* launch;
    Lines expected;
  } rows[] = {
      {u"--x \"a b\" c\\\"d", u"--gui", {"--x", "a b", "c\"d"}},
      {u"", u"--gui \"C:\\a b\\\\\"", {"--gui", "C:\\a b\\"}},
      {u"", u"", {}},
      {u"  ", u"--gui", {}},
      {u"\"\"", u"--gui", {""}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(RelaunchArguments(row.requested, row.launch), row.expected) << U8(row.requested);
}

TEST(ShellServices, RelaunchFindsTheExecutable) {
  // Beside the window program in the build tree; in bin/ beside libexec/quenlar/ when installed.
  struct {
    const char* windowFolder;
    Lines expected;
  } rows[] = {
      {"/usr/libexec/quenlar", {"/usr/libexec/quenlar/quenlar", "/usr/bin/quenlar"}},
      {"/opt/q/libexec/quenlar", {"/opt/q/libexec/quenlar/quenlar", "/opt/q/bin/quenlar"}},
      {"/build", {"/build/quenlar", "/bin/quenlar"}},
      {"", {"./quenlar", "./../../bin/quenlar"}},
  };
  // The window program's own folder comes first. The second candidate goes up two levels and into
  // bin: /usr/libexec/quenlar leads to /usr/bin. From /build the climb stops at the root, giving
  // /bin. An empty folder counts as the current one, and its ../.. stays in the text.
  for (const auto& row : rows)
    EXPECT_EQ(MainProgramCandidates(row.windowFolder), row.expected) << row.windowFolder;
}

TEST(ShellServices, RelaunchClosesOnlyOnSuccess) {
  Fixture f;
  f.requests.RelaunchAdmin(uR"({"type":"relaunchAdmin","id":"r1"})");
  // The request named no arguments, so the ones from the fixture's command line are used.
  EXPECT_EQ(f.services.relaunchArgs, (Lines{"--gui", "a b"}));
  f.services.pendingRelaunch(false);
  // A failed relaunch is reported to the page, but this window must stay open, since no other
  // instance has taken over.
  EXPECT_TRUE(f.platform.messages.empty());
  f.host.launchArgs = u"--newer";  // forwarded by a second start
  f.requests.RelaunchAdmin(uR"({"type":"relaunchAdmin","id":"r2"})");
  EXPECT_EQ(f.services.relaunchArgs, (Lines{"--newer"}));
  f.services.pendingRelaunch(true);
  // Exactly one close message, from the relaunch that succeeded.
  EXPECT_EQ(f.platform.messages, (std::vector<uint32_t>{kMsgClose}));
  EXPECT_EQ(f.platform.page, (Lines{R"({"type":"action","id":"r1","ok":false})",
                                    R"({"type":"action","id":"r2","ok":true})"}));
}

// Both switches start on. Every request is answered with the state after it was handled, and only
// op "set" changes or stores anything.
TEST(ShellServices, WinPref) {
  Fixture f;
  f.requests.WinPref(uR"({"type":"winpref","id":"g"})");
  EXPECT_EQ(f.prefs.writes, 0);
  f.requests.WinPref(uR"({"type":"winpref","id":"s1","op":"set","saveSize":false})");
  // The request named saveSize alone, yet both values are stored, savePos with its current setting
  // of 1.
  EXPECT_EQ(f.prefs.values, (std::map<std::string, uint32_t>{{"SaveWinPos", 1}, {"SaveWinSize", 0}}));
  // The blank before false is accepted. "x" is not a boolean, so saveSize keeps the false it got
  // from s1.
  f.requests.WinPref(uR"({"type":"winpref","id":"s2","op":"set","savePos": false,"saveSize":"x"})");
  // The op is case-sensitive: "Set" counts as a query, so saveSize stays false.
  f.requests.WinPref(uR"({"type":"winpref","id":"s3","op":"Set","saveSize":true})");
  f.host.prefs = nullptr;  // no key: the switches still change for this run
  f.requests.WinPref(uR"({"type":"winpref","id":"s4","op":"set","saveSize":true,"savePos":true})");
  EXPECT_TRUE(f.host.saveSize && f.host.savePos);
  // Still the values of s2, because s4 ran without a store. The two counted writes are s1 and s2,
  // one per request although each stores two values.
  EXPECT_EQ(f.prefs.values, (std::map<std::string, uint32_t>{{"SaveWinPos", 0}, {"SaveWinSize", 0}}));
  EXPECT_EQ(f.prefs.writes, 2);
  EXPECT_EQ(f.platform.page,
            (Lines{R"({"type":"action","id":"g","ok":true,"saveSize":true,"savePos":true})",
                   R"({"type":"action","id":"s1","ok":true,"saveSize":false,"savePos":true})",
                   R"({"type":"action","id":"s2","ok":true,"saveSize":false,"savePos":false})",
                   R"({"type":"action","id":"s3","ok":true,"saveSize":false,"savePos":false})",
                   R"({"type":"action","id":"s4","ok":true,"saveSize":true,"savePos":true})"}));
}

// Lines may end in CRLF or LF, and those that are not usable file addresses are skipped without
// losing the rest. Scheme and host ignore case, and the host must be empty or exactly localhost.
// Percent codes are decoded as UTF-8 bytes, so %E4%B8%AD becomes 中 and %2F a slash. A path that is
// relative, empty or contains %00 is dropped.
TEST(Drops, UriListToPaths) {
  struct {
    const char* list;
    Lines expected;
  } rows[] = {
      {"file:///tmp/a%20b.txt\r\nfile:///tmp/%E4%B8%AD\r\n", {"/tmp/a b.txt", "/tmp/中"}},
      {"file:///c\nfile:///a\nfile:///b", {"/c", "/a", "/b"}},  // drop order kept
      {"# comment\r\nhttps://x/y\r\nfile:///ok\r\nmailto:a@b\r\n", {"/ok"}},
      {"FILE://localhost/x\r\nfile://LOCALHOST/y\r\nfile://other/z\r\nfile://localhostx/w",
       {"/x", "/y"}},
      {"file:/single\r\nfile:relative\r\nfile://\r\nfile:///nul%00x\r\n", {"/single"}},
      {"file:///a%2Fb%25", {"/a/b%"}},
      {"", {}},
      {"just some text", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(UriListToPaths(row.list), row.expected) << row.list;
}

// Three files in one drop make one message with three paths. The later two lists hold no file, so
// they post nothing rather than an empty drop.
TEST(Drops, OneMessageOnlyWithPaths) {
  Fixture f;
  f.requests.DropUriList("file:///a/1\r\nfile:///b/%22q%22\r\nfile:///c/3\r\n");
  f.requests.DropUriList("https://example.com/\r\n");
  f.requests.DropUriList("");
  EXPECT_EQ(f.platform.page, (Lines{R"({"type":"drop","paths":["/a/1","/b/\"q\"","/c/3"]})"}));
}

TEST(MediaRequests, MapFolderReplies) {
  Fixture f;
  // mkdtemp writes the generated name over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/quenlar-map-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::u16string folder = text::Utf8ToUtf16Lenient(dir);
  // The path is pasted into the JSON unescaped, which works because this name has no quotes or
  // backslashes. m1 ends in a slash and m2 does not, yet both get number 1: the same folder is not
  // mapped twice.
  f.requests.MapFolder(u"{\"type\":\"mapFolder\",\"id\":\"m1\",\"path\":\"" + folder + u"/\"}");
  f.requests.MapFolder(u"{\"type\":\"mapFolder\",\"id\":\"m2\",\"path\":\"" + folder + u"\"}");
  f.requests.MapFolder(uR"({"type":"mapFolder","id":"m3","path":""})");
  f.requests.MapFolder(u"{\"type\":\"mapFolder\",\"id\":\"m4\",\"path\":\"" + folder + u"/none\"}");
  f.services.base.clear();  // the server could not start
  // The root exists, so the empty server base is the reason for this failure.
  f.requests.MapFolder(uR"({"type":"mapFolder","id":"m5","path":"/"})");
  // Must come after the requests, since m1 and m2 need the folder to exist. rmdir removes only
  // empty directories, and nothing was created inside.
  rmdir(dir);
  EXPECT_EQ(f.platform.page,
            (Lines{R"({"type":"result","id":"m1","ok":true,"host":"127.0.0.1:7","baseUrl":"http://127.0.0.1:7/t/1/"})",
                   R"({"type":"result","id":"m2","ok":true,"host":"127.0.0.1:7","baseUrl":"http://127.0.0.1:7/t/1/"})",
                   R"({"type":"result","id":"m3","ok":false,"message":"路径为空"})",
                   R"({"type":"result","id":"m4","ok":false,"message":"路径不存在"})",
                   R"({"type":"result","id":"m5","ok":false,"message":"媒体通道尚未就绪"})"}));
  // Number 1 was handed out above, but no file x exists under it.
  EXPECT_EQ(f.requests.AnswerMedia("1/x", "").status, 404);
}

// The engine hands every request type to the services, and each answers once.
class ServicedPlatform : public PagePlatform {
 public:
  // Null unless the test sets it, which gives the engine a platform without services.
  ServicePlatform* services = nullptr;
  ServicePlatform* Services() override { return services; }
};

TEST(ShellServices, EngineAnswersEveryRequestType) {
  // The same requests run with and without services; the second round must be ignored quietly
  // rather than crash.
  for (bool withServices : {true, false}) {
    HostConfig config;
    config.pageResource = 100;
    config.commandLine = u"--gui";
    MapPrefs prefs;
    ServicedPlatform platform;
    FakeServices services;
    if (withServices) platform.services = &services;
    HostEngine engine(config, u"Quenlar", &prefs);
    // Sends the requests from the platform's loop, while Run is active. The replies are checked
    // once Run has returned.
    platform.loop = [&] {
      std::u16string document = engine.PageOrigin() + u"index.html";
      for (const char16_t* message : {
               uR"({"type":"pick","id":"e1","mode":"multi"})",
               uR"({"type":"openPath","id":"e2","path":"/tmp"})",
               uR"({"type":"openUrl","id":"e3","url":"https://example.com"})",
               uR"({"type":"mapFolder","id":"e4","path":""})",
               uR"({"type":"clipboard","id":"e5","op":"write","text":"t"})",
               uR"({"type":"clipboard","id":"e6","op":"read"})",
               uR"({"type":"winpref","id":"e7"})",
               uR"({"type":"relaunchAdmin","id":"e8"})",
           }) {
        engine.OnPageMessage(document, message, false);
      }
      // Both callbacks are empty in the round without services, hence the checks. Calling them
      // after all eight requests puts the reply to e6 behind e7, and e8 last of the eight.
      if (services.pendingRead) services.pendingRead(u"x");
      if (services.pendingRelaunch) services.pendingRelaunch(false);
      engine.OnFileDrop("file:///dropped\r\n");
      // These two calls together produce a single drop message, the last entry in the expected
      // list.
      engine.OnPageMessage(document, uR"({"type":"dropFiles"})", true);
      EXPECT_EQ(engine.AnswerMediaRequest("1/x", "").status, 404);
    };
    ASSERT_EQ(engine.Run(platform), 0);
    Lines replies;
    for (const std::string& json : platform.page) {
      // Launch messages do not answer any of these requests, so they are left out before
      // comparing.
      if (json.find("\"type\":\"launch\"") == std::string::npos) replies.push_back(json);
    }
    if (!withServices) {
      EXPECT_TRUE(replies.empty()) << replies.size();
      continue;
    }
    // e4 leaves no trace here: its empty path is refused before the media server is asked for. e7
    // needs no platform service either.
    EXPECT_EQ(services.calls, (Lines{"dialog", "path /tmp", "url https://example.com", "write t",
                                     "read", "relaunch"}));
    EXPECT_EQ(replies,
              (Lines{R"({"type":"pick","id":"e1","cancel":true,"path":"","paths":[]})",
                     R"({"type":"action","id":"e2","ok":true})",
                     R"({"type":"action","id":"e3","ok":true})",
                     R"({"type":"result","id":"e4","ok":false,"message":"路径为空"})",
                     R"({"type":"clipboard","id":"e5","ok":true,"text":""})",
                     // The read answers when the text arrives, after the requests behind it.
                     R"({"type":"action","id":"e7","ok":true,"saveSize":true,"savePos":true})",
                     R"({"type":"clipboard","id":"e6","ok":true,"text":"x"})",
                     R"({"type":"action","id":"e8","ok":false})",
                     R"({"type":"drop","paths":["/dropped"]})"}));
  }
}

}  // namespace
}  // namespace WebView2ToolHost
