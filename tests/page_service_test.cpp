#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

// A file larger than the memory the process may have: the read fails with its message instead of
// an exception ending the thread. Address-space limits and sanitizer shadows do not mix.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(PageService, ReadOfAFileBeyondMemoryFails) {
  std::string big = harness::WriteFixture("big", "");
  ASSERT_EQ(truncate(big.c_str(), 1536LL << 20), 0);
  const std::string line = "--ui read --path " + big;
  pid_t child = fork();
  if (child == 0) {
    rlimit limit{1024LL << 20, 1024LL << 20};
    setrlimit(RLIMIT_AS, &limit);
    harness::PageRun run = harness::CallPage(line);
    bool ok = run.code == 3 && text::Utf16ToUtf8(run.reply) == "{\"ok\":false,\"message\":\"读取文件失败\"}";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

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
