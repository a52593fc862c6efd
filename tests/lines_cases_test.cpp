// The --lines command and the `lines` page sub-command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"

namespace {

using harness::CliCase;
using harness::PageCase;

// Rows name the fixtures through the {tmp} placeholder, so the files have to exist before the
// table runs. A row pairs an argument list with the exact output and the exit code: 0 for a
// result, 2 when no input was given, 3 when the file cannot be used.
TEST(LinesCli, Cases) {
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows it,
  // and the letter b is one.
  harness::WriteFixture("bom.txt", "\xEF\xBB\xBF" "b\nb\na\n");
  // Malformed UTF-8 becomes U+FFFD in the JSON result, also at the end of a line longer than the
  // command's output buffer, whose line end is then written apart from it.
  harness::WriteFixture("bad.txt", "\xFF\n\xE4\xB8\n\xFF\n");
  const std::string longLine(size_t{1} << 20, 'w');
  // The first two lines are equal, so dedupe leaves two of the three. The last one has no line
  // feed and ends in a cut sequence, yet it still counts as a line and is printed with CR LF.
  harness::WriteFixture("long.txt", longLine + "\xE4\xB8\n" + longLine + "\xE4\xB8\nx\xE4");
  harness::WriteFixture("crlf.txt", "z\r\ny\r\nz\r\n");
  // An empty value is valid input: --text= gives an empty result with code 0, while a bare --text
  // counts as missing input and gives code 2. In the JSON rows the result's line ends are escaped,
  // and just the closing CR LF is made of real control bytes.
  const CliCase rows[] = {
      {{"--lines", "--text", "b\na\nb\nA\na"}, "b\r\na\r\nA\r\n", 0},
      {{"--lines", "--op", "unique", "--text", "x\nx"}, "x\r\n", 0},
      {{"--lines", "--op", "SORT", "--text", "b\na\nB\nA"}, "A\r\nB\r\na\r\nb\r\n", 0},
      {{"--lines", "--op=sort", "--ignore-case", "--desc", "--text", "b\na\nB\nA"},
       "b\r\nB\r\na\r\nA\r\n", 0},
      {{"--lines", "--op", "shuffle", "--text", "q\nq"}, "q\r\n", 0},  // unknown word: dedupe
      {{"--lines", "--ignore-case", "--text", "a\nA"}, "a\r\nA\r\n", 0},
      {{"--lines", "--text", "\n"}, "\r\n", 0},
      {{"--lines", "--text="}, "", 0},
      {{"--lines", "--file", "{tmp}/none.txt", "--text", "t"}, "t\r\n", 0},  // --text wins
      {{"--lines", "--file", "{tmp}/crlf.txt"}, "z\r\ny\r\n", 0},
      // The byte-order mark stays part of the first line, so the two "b" lines differ.
      {{"--lines", "--file", "{tmp}/bom.txt"}, "\xEF\xBB\xBF" "b\r\nb\r\na\r\n", 0},
      {{"--lines", "--json", "--op", "sort", "--text", "b\n\"a\\"},
       "{\"ok\":true,\"tool\":\"lines\",\"lines\":2,\"result\":\"\\\"a\\\\\\r\\nb\\r\\n\"}\r\n", 0},
      {{"--lines", "--json", "--file", "{tmp}/bad.txt"},
       "{\"ok\":true,\"tool\":\"lines\",\"lines\":2,\"result\":\"\xEF\xBF\xBD\\r\\n\xEF\xBF\xBD\\r\\n\"}\r\n", 0},
      {{"--lines", "--json", "--file", "{tmp}/long.txt"},
       "{\"ok\":true,\"tool\":\"lines\",\"lines\":2,\"result\":\"" + longLine +
           "\xEF\xBF\xBD\\r\\nx\xEF\xBF\xBD\\r\\n\"}\r\n", 0},
      {{"--lines", "--op", "sort", "--file", "{tmp}/long.txt"},
       longLine + "\xE4\xB8\r\n" + longLine + "\xE4\xB8\r\nx\xE4\r\n", 0},
      {{"--lines", "--out", "json", "--text="},
       "{\"ok\":true,\"tool\":\"lines\",\"lines\":0,\"result\":\"\"}\r\n", 0},
      {{"--lines"}, "错误: 缺少 --text 或 --file 输入\r\n", 2},
      {{"--lines", "--text"}, "错误: 缺少 --text 或 --file 输入\r\n", 2},
      {{"--json", "--lines"},
       "{\"ok\":false,\"tool\":\"lines\",\"error\":\"缺少 --text 或 --file 输入\"}\r\n", 2},
      {{"--lines", "--file", "{tmp}/none.txt"}, "错误: 无法打开文件\r\n", 3},
      {{"--lines", "--file", "{tmp}"}, "错误: 无法打开文件\r\n", 3},
      {{"--lines", "--json", "--file", "{tmp}/none.txt"},
       "{\"ok\":false,\"tool\":\"lines\",\"error\":\"无法打开文件\"}\r\n", 3},
  };
  harness::ExpectCliCases(rows);
}

// The input limit is 512 MiB inclusive. Sparse files keep this cheap: 512 lines of 1 MiB - 1 zero
// bytes each dedupe to a single line.
TEST(LinesCli, FileSizeLimit) {
  const uint64_t kLimit = uint64_t{512} << 20;
  // The returned path is kept because resize_file and the stream below need a real file name, not
  // the {tmp} form used in table rows.
  std::string exact = harness::WriteFixture("exact.bin", "");
  std::string over = harness::WriteFixture("over.bin", "");
  std::filesystem::resize_file(exact, kLimit);
  std::filesystem::resize_file(over, kLimit + 1);
  {
    // Opening for both input and output keeps the existing 512 MiB. Output mode alone would
    // truncate the file to nothing. The enclosing block closes the stream, so the line feeds are
    // written out before the command reads the file.
    std::fstream f(exact, std::ios::in | std::ios::out | std::ios::binary);
    // Line feeds go to offsets 1048575, 2097151 and so on. The last one lands on the final byte of
    // the file, so no unfinished line follows it.
    for (uint64_t at = (uint64_t{1} << 20) - 1; at < kLimit; at += uint64_t{1} << 20) {
      f.seekp(static_cast<std::streamoff>(at));
      f.put('\n');
    }
  }
  harness::CliRun run = harness::RunQuenlar({"--lines", "--file", exact});
  EXPECT_EQ(run.code, 0);
  // One line of 1048575 zero bytes remains, and its LF becomes CR LF, which makes 1048577 bytes.
  // EXPECT_TRUE with a size message keeps a failure from printing the whole megabyte.
  EXPECT_TRUE(run.out == std::string((size_t{1} << 20) - 1, '\0') + "\r\n")
      << "output of " << run.out.size() << " bytes";
  const CliCase rows[] = {
      {{"--lines", "--file", "{tmp}/over.bin"}, "错误: 文件过大\r\n", 3},
  };
  harness::ExpectCliCases(rows);
}

// Unlike the command line, the page takes its arguments as a single string and answers in JSON
// even when it fails.
TEST(LinesPage, Cases) {
  // The fixture is written again here so that this test can run by itself or in any order.
  harness::WriteFixture("bom.txt", "\xEF\xBB\xBF" "b\nb\na\n");
  harness::WriteFixture("only-bom.txt", "\xEF\xBB\xBF");
  harness::WriteFixture("empty.txt", "");
  // The raw strings hold \r\n as JSON escapes, not as line breaks. A non-empty --path wins over
  // --text, while an empty one falls back to it. Missing text is no error here: the result is
  // empty, with zero lines and an empty message. In the row with 中, the first byte 0xE4 compares
  // as -28, so that line sorts before "1", which is 49.
  const PageCase rows[] = {
      {"--ui lines --text \"b\na\nb\nA\na\"",
       R"({"ok":true,"result":"b\r\na\r\nA\r\n","lines":3,"message":"去重完成，共 3 行"})", 0},
      {"--ui LINES --op SORT --text \"b\na\nB\nA\"",
       R"({"ok":true,"result":"A\r\nB\r\na\r\nb\r\n","lines":4,"message":"排序完成，共 4 行"})", 0},
      {"--ui lines --op sort --desc --ignore-case --text \"b\na\nB\nA\"",
       R"({"ok":true,"result":"b\r\nB\r\na\r\nA\r\n","lines":4,"message":"排序完成，共 4 行"})", 0},
      {"--ui lines --op sort --text \"b\na\" --desc",
       R"({"ok":true,"result":"b\r\na\r\n","lines":2,"message":"排序完成，共 2 行"})", 0},
      {"--ui lines --op merge --text \"q\nq\"",
       R"({"ok":true,"result":"q\r\n","lines":1,"message":"去重完成，共 1 行"})", 0},
      {"--ui lines --op sort --text \"a\n中\n1\"",
       R"({"ok":true,"result":"中\r\n1\r\na\r\n","lines":3,"message":"排序完成，共 3 行"})", 0},
      {"--ui lines --text \"\"", R"({"ok":true,"result":"","lines":0,"message":""})", 0},
      {"--ui lines --op sort", R"({"ok":true,"result":"","lines":0,"message":""})", 0},
      {"--ui lines --text \"\n\"",
       R"({"ok":true,"result":"\r\n","lines":1,"message":"去重完成，共 1 行"})", 0},
      // The file's byte-order mark is dropped, so both "b" lines are equal.
      {"--ui lines --path \"{tmp}/bom.txt\" --text x",
       R"({"ok":true,"result":"b\r\na\r\n","lines":2,"message":"去重完成，共 2 行"})", 0},
      {"--ui lines --path \"{tmp}/only-bom.txt\"",
       R"({"ok":true,"result":"","lines":0,"message":""})", 0},
      {"--ui lines --path \"{tmp}/empty.txt\" --text x",
       R"({"ok":true,"result":"","lines":0,"message":""})", 0},
      {"--ui lines --path \"\" --text y",
       R"({"ok":true,"result":"y\r\n","lines":1,"message":"去重完成，共 1 行"})", 0},
      {"--ui lines --path \"{tmp}/none.txt\" --text x", R"({"ok":false,"message":"读取文件失败"})",
       3},
  };
  harness::ExpectPageCases(rows);
}

}  // namespace
