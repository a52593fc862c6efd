#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/page_service.h"
#include "frontend/page_text.h"
#include "frontend/reply.h"
#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "text/utf8.h"

namespace {

const std::string kNotUi =
    "{\"ok\":false,\"message\":\"仅支持 --ui 子命令；命令行请直接运行 Quenlar.exe --help\"}";

TEST(PageService, FrameReplies) {
  harness::WriteFixture("a.txt", "hi");
  const harness::PageCase rows[] = {
      {"", kNotUi, 2},
      {"--ui", kNotUi, 2},
      {"--b64 --text x", kNotUi, 2},
      {"   ", kNotUi, 2},
      {"--ui nosuch", "{\"ok\":false,\"message\":\"未知子命令\"}", 2},
      {"--UI READ --path {tmp}/a.txt", "{\"ok\":true,\"text\":\"hi\",\"size\":2,\"bom\":false}", 0},
      {"\"--ui\" read --path \"{tmp}/a.txt\"", "{\"ok\":true,\"text\":\"hi\",\"size\":2,\"bom\":false}", 0},
  };
  harness::ExpectPageCases(rows);
}

TEST(PageService, BufferContract) {
  const std::u16string line = u"--ui nosuch";
  char16_t sentinel[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(app::PageService(line.c_str(), nullptr, 10), 2);
  EXPECT_EQ(app::PageService(line.c_str(), sentinel, 0), 2);
  EXPECT_EQ(app::PageService(line.c_str(), sentinel, -1), 2);
  EXPECT_EQ(sentinel[0], u'x');
  // Capacity 1: only the terminator, but the sub-command's code.
  EXPECT_EQ(app::PageService(line.c_str(), sentinel, 1), 2);
  EXPECT_EQ(sentinel[0], 0);
  EXPECT_EQ(sentinel[1], u'x');
  // A cut reply keeps capacity - 1 units and no marker.
  harness::PageRun cut = harness::CallPage(line, 6);
  EXPECT_EQ(cut.reply, u"{\"ok\"");
  EXPECT_EQ(cut.code, 2);
  // A null line is an empty one.
  char16_t out[256];
  EXPECT_EQ(app::PageService(nullptr, out, 256), 2);
  EXPECT_EQ(text::Utf16ToUtf8(out), kNotUi);
}

TEST(PageService, ReadSubCommand) {
  harness::WriteFixture("empty", "");
  harness::WriteFixture("bom3", "\xEF\xBB\xBF");
  harness::WriteFixture("bom2", "\xEF\xBB");
  harness::WriteFixture("bomtext", "\xEF\xBB\xBF中\t\"x\"\r\n");
  harness::WriteFixture("latin", "caf\xE9");
  const harness::PageCase rows[] = {
      {"--ui read", "{\"ok\":false,\"message\":\"缺少 --path\"}", 2},
      {"--ui read --path", "{\"ok\":false,\"message\":\"缺少 --path\"}", 2},
      {"--ui read --path {tmp}/missing", "{\"ok\":false,\"message\":\"读取文件失败\"}", 3},
      {"--ui read --path {tmp}", "{\"ok\":false,\"message\":\"读取文件失败\"}", 3},
      {"--ui read --path {tmp}/empty", "{\"ok\":true,\"text\":\"\",\"size\":0,\"bom\":false}", 0},
      {"--ui read --path {tmp}/bom3", "{\"ok\":true,\"text\":\"\",\"size\":3,\"bom\":true}", 0},
      {"--ui read --path {tmp}/bom2", "{\"ok\":true,\"text\":\"\xEF\xBF\xBD\",\"size\":2,\"bom\":false}", 0},
      {"--ui read --path {tmp}/bomtext",
       "{\"ok\":true,\"text\":\"中\\t\\\"x\\\"\\r\\n\",\"size\":12,\"bom\":true}", 0},
      {"--ui read --path {tmp}/latin", "{\"ok\":true,\"text\":\"caf\xEF\xBF\xBD\",\"size\":4,\"bom\":false}", 0},
  };
  harness::ExpectPageCases(rows);
}

// Only what can reach the page is read: each capacity shows the same units as the whole reply
// cut there, whatever the bytes per character (1, 3, 4, malformed, a byte-order mark).
TEST(PageService, ReadShowsTheStartOfTheWholeReply) {
  std::string mixed;
  for (int i = 0; i < 400; ++i) mixed += i % 3 == 0 ? "中" : i % 3 == 1 ? "\xF0\x9F\x98\x80" : "a\xE4\xB8";
  const std::pair<const char*, std::string> files[] = {
      {"ascii", std::string(2000, 'x')},
      {"zh", "\xEF\xBB\xBF" + std::string(300, 'y') + mixed},
      {"mixed", mixed},
  };
  for (const auto& [name, bytes] : files) {
    harness::WriteFixture(name, bytes);
    const std::string line = "--ui read --path " + harness::FixtureDir() + "/" + name;
    const std::u16string whole = harness::CallPage(line, 1 << 20).reply;
    ASSERT_EQ(whole.back(), u'}') << name;
    for (int capacity : {1, 2, 19, 20, 21, 22, 100, 301, 640, 1999}) {
      harness::PageRun run = harness::CallPage(line, capacity);
      EXPECT_EQ(run.code, 0) << name << " capacity " << capacity;
      EXPECT_EQ(run.reply, whole.substr(0, static_cast<size_t>(capacity - 1))) << name << " capacity " << capacity;
    }
  }
}

// A file beyond what the window opens is refused at once, without reading it: even under an
// address-space limit far below its size. Address-space limits and sanitizer shadows do not mix.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(PageService, ReadOfAFileBeyondTheLimitIsRefusedUnread) {
  const std::string tooLarge =
      "{\"ok\":false,\"message\":\"文件过大：窗口最多打开 64 MiB 的文件，更大的文件请用命令行处理\"}";
  const std::pair<long long, bool> sizes[] = {
      {64LL << 20, false}, {(64LL << 20) + 1, true}, {1536LL << 20, true}, {3LL << 30, true}};
  for (const auto& [bytes, refused] : sizes) {
    std::string big = harness::WriteFixture("big", "");
    ASSERT_EQ(truncate(big.c_str(), bytes), 0);
    const std::string line = "--ui read --path " + big;
    pid_t child = fork();
    if (child == 0) {
      rlimit limit{1024LL << 20, 1024LL << 20};
      setrlimit(RLIMIT_AS, &limit);
      harness::PageRun run = harness::CallPage(line);
      bool ok = refused ? run.code == 3 && text::Utf16ToUtf8(run.reply) == tooLarge
                        : run.code == 0 && text::Utf16ToUtf8(run.reply).starts_with("{\"ok\":true,\"text\":\"\\u0000");
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << bytes << " bytes: status " << status;
  }
}
#endif

// A JSON output beyond 64 MiB names what can do it instead, and no position.
TEST(PageService, JsonOutputBeyondTheLimitSaysWhatToDo) {
  std::string compact = "[";
  const size_t count = 12u << 20;  // formatted with four blanks: more than 64 MiB
  compact.reserve(count * 2 + 2);
  for (size_t i = 0; i < count; ++i) compact += i ? ",7" : "7";
  compact += "]";
  const std::string path = harness::WriteFixture("wide.json", compact);
  harness::PageRun run = harness::CallPage("--ui json --op format --indent 4 --path " + path);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(text::Utf16ToUtf8(run.reply),
            "{\"ok\":false,\"message\":\"JSON 输出超出 64 MiB 上限，窗口无法显示；可改用「压缩」，或在命令行用 --jsonfmt --file 处理\"}");
  // The same document minified fits.
  run = harness::CallPage("--ui json --op validate --path " + path);
  EXPECT_EQ(run.code, 0);
}

// What is not a regular file is refused at once: a FIFO without a writer would otherwise hold the
// runner's thread for good, and a device is no document.
TEST(PageService, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  const std::string fifo = harness::FixtureDir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string readFailed = "{\"ok\":false,\"message\":\"读取文件失败\"}";
  const std::string writeFailed = "{\"ok\":false,\"message\":\"写入文件失败\"}";
  const harness::PageCase rows[] = {
      {"--ui read --path {tmp}/fifo", readFailed, 3},
      {"--ui write --path {tmp}/fifo --text x", writeFailed, 3},
      {"--ui b64open --path {tmp}/fifo", "{\"ok\":false,\"message\":\"无法打开输入文件\"}", 3},
      {"--ui b64save --path {tmp}/fifo --text YQ==", writeFailed, 3},
      {"--ui json --path {tmp}/fifo", readFailed, 3},
      {"--ui lines --path {tmp}/fifo", readFailed, 3},
      {"--ui write --path /dev/null --text x", writeFailed, 3},
      {"--ui read --path /dev/zero", readFailed, 3},
  };
  harness::ExpectPageCases(rows);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Writes replace the file whole: an existing file keeps its permissions, a link keeps pointing at
// the (new) file, and nothing else is left in the folder.
TEST(PageService, WriteReplacesTheFileWhole) {
  const std::string dir = harness::FixtureDir();
  const std::string kept = harness::WriteFixture("kept.txt", "old text that is longer");
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  harness::WriteFixture("real.txt", "old");
  ASSERT_EQ(symlink("real.txt", (dir + "/link.txt").c_str()), 0);
  const harness::PageCase rows[] = {
      {"--ui write --path {tmp}/kept.txt --text new", "{\"ok\":true,\"path\":\"{tmp}/kept.txt\",\"bytes\":3,"
       "\"message\":\"结果已保存（UTF-8）\"}", 0},
      {"--ui write --path {tmp}/link.txt --text linked", "{\"ok\":true,\"path\":\"{tmp}/link.txt\",\"bytes\":6,"
       "\"message\":\"结果已保存（UTF-8）\"}", 0},
      {"--ui b64save --path {tmp}/kept.txt --text YWJj", "{\"ok\":true,\"path\":\"{tmp}/kept.txt\",\"bytes\":3}", 0},
  };
  harness::ExpectPageCases(rows);
  EXPECT_EQ(harness::ReadWholeFile(kept), "abc");
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(harness::ReadWholeFile(dir + "/real.txt"), "linked");
  ASSERT_EQ(lstat((dir + "/link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3u);
}

TEST(PageService, WriteSubCommand) {
  const std::string saved = "\"message\":\"结果已保存（UTF-8）\"}";
  const harness::PageCase rows[] = {
      {"--ui write --text x", "{\"ok\":false,\"message\":\"缺少 --path\"}", 2},
      {"--ui write --path {tmp}/empty.txt", "{\"ok\":true,\"path\":\"{tmp}/empty.txt\",\"bytes\":0," + saved, 0},
      {"--ui write --path {tmp}/zh.txt --text \"中文 ok\"",
       "{\"ok\":true,\"path\":\"{tmp}/zh.txt\",\"bytes\":9," + saved, 0},
      {"--ui write --path {tmp}/no/such/dir/f.txt --text x", "{\"ok\":false,\"message\":\"写入文件失败\"}", 3},
      {"--ui write --path {tmp} --text x", "{\"ok\":false,\"message\":\"写入文件失败\"}", 3},
  };
  harness::ExpectPageCases(rows);
  EXPECT_EQ(harness::ReadWholeFile(harness::FixtureDir() + "/zh.txt"), "中文 ok");
  EXPECT_EQ(harness::ReadWholeFile(harness::FixtureDir() + "/empty.txt"), "");
}

TEST(ReplyWriter, JsonQuoteAndNumbers) {
  struct Row {
    std::u16string input;
    std::u16string quoted;
  };
  const Row rows[] = {
      {u"", u"\"\""},
      {u"\x01", u"\"\\u0001\""},
      {u"\b\f", u"\"\\u0008\\u000C\""},
      {u"\t\n\r\"\\", u"\"\\t\\n\\r\\\"\\\\\""},
      {u"中/\x7F", u"\"中/\x7F\""},
      {std::u16string(1, char16_t(0xD800)), std::u16string(u"\"") + char16_t(0xD800) + u"\""},
  };
  for (const auto& row : rows) EXPECT_EQ(frontend::JsonQuote(row.input), row.quoted);
  EXPECT_EQ(frontend::FormatSigned(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(frontend::FormatSigned(-1), u"-1");
  EXPECT_EQ(frontend::FormatSigned(0), u"0");
  EXPECT_EQ(frontend::FormatUnsigned(UINT64_MAX), u"18446744073709551615");
}

// The reply written straight from UTF-8 is the one ReplyOk gives for the widened, quoted text,
// unit for unit, up to the same cut, and nothing is written past its terminator.
TEST(ReplyWriter, Utf8ReplyIsTheComposedOne) {
  auto expectSame = [](const std::string& bytes, int32_t capacity) {
    const std::u16string before = u"\"result\":", after = u",\"message\":\"格式化完成\"";
    std::vector<char16_t> want(static_cast<size_t>(capacity) + 8, u'x'), got = want;
    frontend::ReplyOk(want.data(), capacity,
                      before + frontend::JsonQuote(frontend::WidenUtf8N(bytes.data(), bytes.size())) + after);
    frontend::ReplyOkWithUtf8(got.data(), capacity, before, bytes, after);
    ASSERT_TRUE(want == got) << "capacity " << capacity << ", " << bytes.size() << " bytes";
  };
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "plain ascii, longer than a word",
      controls + "\"\\/\x7F",
      "中文 and \xF0\x9F\x98\x80 (a pair)",
      // Malformed: a lone continuation, a cut sequence at the end and before ASCII, an overlong
      // form, an encoded surrogate, a byte that starts nothing.
      "\x80\x80" "a\xE4\xB8", "\xF0\x9F\x98\"x", "\xC0\xAF\xED\xA0\x80\xFF\xC3",
  };
  for (const std::string& text : texts) {
    for (int32_t capacity : {1, 2, 12, 20, 21, 22, 23, 30, 4096}) expectSame(text, capacity);
  }
  // Megabytes go in parallel pieces: any cut must fall where the whole text would put it, with
  // sequences, escapes and pairs across the piece boundaries.
  std::mt19937 random(13);
  const char alphabet[] = "ab\"\\\n\t\x01\xE4\xB8\xAD\xF0\x9F\x98\x80\x80\xFF";
  std::string big(3 << 20, 'a');
  for (char& c : big) c = alphabet[random() % (sizeof alphabet - 1)];
  // Where two or three pieces would be cut: a pair's sequence, then a cut sequence, across it.
  for (const char* across : {"\xF0\x9F\x98\x80", "\xE4\xB8\""}) {
    for (size_t cut : {big.size() / 2, big.size() / 3, big.size() / 3 * 2}) big.replace(cut - 1, std::strlen(across), across);
    const int32_t whole = 2 * static_cast<int32_t>(big.size()) + 64;
    for (int32_t capacity : {whole, whole / 2, whole / 3 + 1, 1 << 20, 25}) expectSame(big, capacity);
  }
}

TEST(OptionLookup, Cases) {
  const frontend::Tokens tokens = {u"--ui", u"--enc", u"--TEXT", u"a", u"--enc", u"GbK", u"--last"};
  EXPECT_EQ(frontend::FindOption(tokens, u"--text"), 2);
  EXPECT_EQ(frontend::FindOption(tokens, u"--ui"), -1);  // lookup starts at token 2
  EXPECT_EQ(frontend::OptionValue(tokens, u"--text"), u"a");
  EXPECT_EQ(frontend::OptionValue(tokens, u"--last"), u"");
  EXPECT_EQ(frontend::OptionValue(tokens, u"--none"), u"");
  EXPECT_TRUE(frontend::HasOption(tokens, u"--LAST"));
  EXPECT_EQ(frontend::PageEncoding(tokens), 1);
  EXPECT_EQ(frontend::PageEncoding({u"--ui", u"x", u"--enc", u"big5"}), 0);
  EXPECT_EQ(frontend::PageEncoding({u"--ui", u"x"}), 0);
}

TEST(OptionLookup, ValuesAreNeverFoundAsOptions) {
  struct Row {
    frontend::Tokens tokens;
    std::u16string_view name;
    int found;
  };
  const Row rows[] = {
      {{u"--ui", u"b64", u"--text", u"--nopad"}, u"--nopad", -1},
      {{u"--ui", u"b64", u"--TEXT", u"--nopad", u"--nopad"}, u"--nopad", 4},
      {{u"--ui", u"ts", u"--value", u"--format", u"--format", u"%Y"}, u"--format", 4},
      {{u"--ui", u"ts", u"--value", u"--now", u"--unit", u"ms"}, u"--now", -1},
      {{u"--ui", u"ts", u"--value", u"--now", u"--unit", u"ms"}, u"--unit", 4},
      {{u"--ui", u"rand", u"--length", u"8", u"--chars", u"--digits"}, u"--digits", -1},
      {{u"--ui", u"rand", u"--digits", u"--chars", u"--chars"}, u"--digits", 2},
      {{u"--ui", u"lines", u"--op", u"--text", u"--text", u"a"}, u"--text", 4},
      // an option name given as a value to a flag is still an option: flags take nothing
      {{u"--ui", u"b64", u"--nopad", u"--text", u"x"}, u"--text", 3},
      {{u"--ui", u"read", u"--path"}, u"--path", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(frontend::FindOption(row.tokens, row.name), row.found) << text::Utf16ToUtf8(std::u16string(row.name));
  }
  EXPECT_EQ(frontend::OptionValue({u"--ui", u"ts", u"--value", u"--format", u"--format", u"%Y"}, u"--format"), u"%Y");
  EXPECT_EQ(frontend::PageEncoding({u"--ui", u"url", u"--text", u"--enc", u"--enc", u"gbk"}), 1);
  EXPECT_EQ(frontend::PageEncoding({u"--ui", u"url", u"--enc", u"utf8", u"--text", u"--enc"}), 0);
}

// A JSON string member of a reply, unescaped (the escapes JsonQuote writes); nullopt when absent.
std::optional<std::string> ReplyMember(const std::u16string& reply, const std::u16string& name) {
  const std::u16string key = u"\"" + name + u"\":\"";
  size_t at = reply.find(key);
  if (at == std::u16string::npos) return std::nullopt;
  std::u16string value;
  for (size_t i = at + key.size(); i < reply.size() && reply[i] != u'"'; ++i) {
    char16_t c = reply[i];
    if (c == u'\\' && i + 1 < reply.size()) {
      c = reply[++i];
      if (c == u'n') c = u'\n';
      else if (c == u'r') c = u'\r';
      else if (c == u't') c = u'\t';
      else if (c == u'u') {
        c = static_cast<char16_t>(std::stoi(text::Utf16ToUtf8(reply.substr(i + 1, 4)), nullptr, 16));
        i += 4;
      }
    }
    value += c;
  }
  return text::Utf16ToUtf8(value);
}

std::string Fill(std::string s, const std::string& value) {
  for (size_t at; (at = s.find("{v}")) != std::string::npos;) s.replace(at, 3, value);
  return s;
}

// A typed value that equals an option's name stays the value of the option it follows: the page's
// answer for it is the command line's answer for the same value.
TEST(OptionLookup, TypedValuesAnswerAsOnTheCommandLine) {
  const char* const typed[] = {"--nopad", "--urlsafe", "--now", "--digits", "--text", "--path", "--format",
                               "--ignore-case", "--desc", "--form", "--keep", "--op", "--unit", "--enc"};
  struct Row {
    std::string page;              // the line as the page sends it; {v} is the typed value
    std::vector<std::string> cli;  // the same request on the command line
    bool lines = false;            // the output is the result's own lines, without a CR LF added
  };
  const Row rows[] = {
      {"--ui b64 --op encode --enc utf8 --text \"{v}\"", {"--b64", "--text", "{v}"}},
      {"--ui b64 --op encode --enc gbk --urlsafe --text \"{v}\"", {"--b64", "--enc", "gbk", "--urlsafe", "--text", "{v}"}},
      {"--ui url --op encode --enc utf8 --text \"{v}\"", {"--url", "--text", "{v}"}},
      {"--ui url --op decode --enc utf8 --keep --text \"{v}\"", {"--url", "--decode", "--keep-reserved", "--text", "{v}"}},
      {"--ui ts --value \"{v}\" --format \"%Y\" --unit auto", {"--ts={v}", "--format", "%Y"}},
      {"--ui json --op minify --indent 2 --text \"{v}\"", {"--jsonfmt", "--op", "minify", "--text", "{v}"}},
      {"--ui name --style 1 --text \"{v}\"", {"--name", "--style", "snake", "--text", "{v}"}},
      {"--ui lines --op sort --text \"{v}\"", {"--lines", "--op", "sort", "--text", "{v}"}, true},
  };
  for (const Row& row : rows) {
    for (const char* value : typed) {
      const std::string line = Fill(row.page, value);
      SCOPED_TRACE("line: " + line);
      std::vector<std::string> args;
      for (const std::string& a : row.cli) args.push_back(Fill(a, value));
      harness::CliRun cli = harness::RunQuenlar(args);
      harness::PageRun page = harness::CallPage(line);
      ASSERT_GE(cli.out.size(), 2u);
      const std::string cliText = row.lines && cli.code == 0 ? cli.out : cli.out.substr(0, cli.out.size() - 2);
      EXPECT_EQ(page.code, cli.code) << "command line: " << cli.out;
      if (cli.code == 0) {
        // ts prints several lines; its value is what the page shows first.
        if (line.find("--ui ts") == 0) continue;
        EXPECT_EQ(ReplyMember(page.reply, u"result"), cliText);
      } else {
        std::optional<std::string> message = ReplyMember(page.reply, u"message");
        ASSERT_TRUE(message.has_value()) << text::Utf16ToUtf8(page.reply);
        EXPECT_NE(cliText.find(*message), std::string::npos) << "page: " << *message << ", command line: " << cliText;
      }
    }
  }
  // Random strings: symbols and the typed extra characters, never the class a typed name names.
  auto allowed = [](const std::string& drawn, const std::string& extra) {
    for (char c : drawn) {
      if (std::isalnum(static_cast<unsigned char>(c)) && extra.find(c) == std::string::npos) return false;
    }
    return true;
  };
  for (const char* value : typed) {
    SCOPED_TRACE(value);
    harness::PageRun page = harness::CallPage(Fill("--ui rand --length 400 --symbol --chars \"{v}\"", value));
    harness::CliRun cli = harness::RunQuenlar({"--rand", "--length", "400", "--symbol", "--chars", value});
    std::optional<std::string> result = ReplyMember(page.reply, u"result");
    ASSERT_TRUE(result.has_value()) << text::Utf16ToUtf8(page.reply);
    ASSERT_EQ(cli.code, 0);
    EXPECT_EQ(result->size(), 400u);
    EXPECT_TRUE(allowed(*result, value)) << *result;
    EXPECT_TRUE(allowed(cli.out, value)) << cli.out;
  }
  // Saving: the typed text is the file's text.
  for (const char* value : typed) {
    SCOPED_TRACE(value);
    const std::string path = harness::FixtureDir() + "/saved.txt";
    harness::PageRun page = harness::CallPage(Fill("--ui write --path \"" + path + "\" --text \"{v}\"", value));
    EXPECT_EQ(page.code, 0);
    EXPECT_EQ(harness::ReadWholeFile(path), value);
  }
}

TEST(PageText, LenientConversions) {
  EXPECT_EQ(frontend::NarrowUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
  EXPECT_EQ(frontend::WidenUtf8(nullptr), u"");
  EXPECT_EQ(frontend::WidenUtf8("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(frontend::WidenUtf8N("\xE4\xB8\xAD\xFF", 4), u"中\uFFFD");
  EXPECT_EQ(frontend::WidenUtf8N(nullptr, 3), u"");
  uint64_t bytes = 0;
  std::string path = harness::FixtureDir() + "/bom.txt";
  ASSERT_TRUE(frontend::WriteUtf8File(text::Utf8ToUtf16Lenient(path), u"中", true, &bytes));
  EXPECT_EQ(bytes, 6u);
  EXPECT_EQ(harness::ReadWholeFile(path), "\xEF\xBB\xBF\xE4\xB8\xAD");
}

}  // namespace
