/*
 * Runs the Base64 tool end to end through its two entrances, the command line and the page calls,
 * and compares the whole reply and the exit code. Each table test first writes any input files it
 * needs, then hands its rows to the harness, and where files are written or must not be, it looks
 * at the disk afterwards. In the rows {tmp} stands for FixtureDir(), the directory that
 * WriteFixture fills. Across the tables code 1 is mostly a failed conversion, 2 a missing or bad
 * argument and 3 a file failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "text/utf8.h"

namespace {

using harness::CliCase;
using harness::PageCase;

TEST(B64Command, EncodeRows) {
  // These bytes encode to +/8BAg==, which holds both characters that differ in the URL-safe
  // alphabet and two padding signs, so one file serves the --urlsafe and --nopad rows.
  harness::WriteFixture("in.bin", "\xFB\xFF\x01\x02");
  harness::WriteFixture("empty.bin", "");
  const CliCase rows[] = {
      {{"--b64", "--text", "abc"}, "YWJj\r\n", 0},
      {{"--b64", "--text", "a", "--nopad"}, "YQ\r\n", 0},
      {{"--b64", "--text", "ab"}, "YWI=\r\n", 0},
      {{"--b64", "--text", "中文"}, "5Lit5paH\r\n", 0},
      {{"--b64", "--text", "中文", "--enc", "gbk"}, "1tDOxA==\r\n", 0},
      {{"--b64", "--text", "中文", "--enc", "GBK", "--nopad"}, "1tDOxA\r\n", 0},
      // A character GBK cannot hold fails the encode instead of becoming "?".
      {{"--b64", "--text", "中文😀", "--enc", "gbk"}, "错误: GBK 无法表示的字符：“😀”（U+1F600，位置 3）\r\n", 1},
      {{"--b64", "--text", "<<?\?>>"}, "PDw/Pz4+\r\n", 0},
      {{"--b64", "--text", "<<?\?>>", "--urlsafe"}, "PDw_Pz4-\r\n", 0},
      {{"--b64", "--text="}, "\r\n", 0},
      {{"--b64", "--encode", "--text", "abc"}, "YWJj\r\n", 0},
      // The file wins over the text; its bytes are encoded as they are.
      {{"--b64", "--text", "abc", "--file", "{tmp}/in.bin"}, "+/8BAg==\r\n", 0},
      {{"--b64", "--file", "{tmp}/in.bin", "--urlsafe", "--nopad"}, "-_8BAg\r\n", 0},
      {{"--b64", "--file", "{tmp}/empty.bin"}, "\r\n", 0},
      {{"--b64", "--file", "{tmp}/none.bin"}, "错误: 无法打开输入文件\r\n", 3},
      {{"--b64", "--file", "{tmp}"}, "错误: 无法打开输入文件\r\n", 3},
      {{"--b64", "--file="}, "错误: 无法打开输入文件\r\n", 3},
      {{"--b64"}, "错误: 缺少 --text 或 --file 输入\r\n", 2},
      {{"--b64", "--text"}, "错误: 缺少 --text 或 --file 输入\r\n", 2},
      {{"--b64", "-x"}, "参数错误，使用 --help 查看用法\r\n", 2},
  };
  harness::ExpectCliCases(rows);
}

TEST(B64Command, DecodeRows) {
  // Line breaks inside and after the Base64 are skipped, so this decodes like 5Lit5paH.
  harness::WriteFixture("utf8.txt", "5Lit\r\n5paH\r\n");
  harness::WriteFixture("gbk.txt", "1tDOxA==");
  harness::WriteFixture("bad.txt", "YQ!=");
  // Decoded bytes must be valid in the chosen encoding before they are printed: 1tDOxA== is D6 D0
  // CE C4, which is text in GBK but malformed as UTF-8. Padding may be left out, yet unused bits
  // must be zero: YWJ carries 18 bits for two bytes, and J is 001001, so its last two bits, 01,
  // are refused. --decode=0 still decodes, because the presence of the switch decides.
  const CliCase rows[] = {
      {{"--b64", "--decode", "--text", "5Lit5paH"}, "中文\r\n", 0},
      {{"--b64", "--op", "decode", "--text", "YWJj"}, "abc\r\n", 0},
      {{"--b64", "--decode=0", "--text", "YQ"}, "a\r\n", 0},
      {{"--b64", "--decode", "--text", "1tDOxA==", "--enc", "gbk"}, "中文\r\n", 0},
      {{"--b64", "--decode", "--text", "1tDOxA=="}, "错误: 输入不是合法的 UTF-8 文本\r\n", 1},
      // Mixed alphabets in one text.
      {{"--b64", "--decode", "--text", "PDw_Pz4+"}, "<<?\?>>\r\n", 0},
      {{"--b64", "--decode", "--text", "+_8="}, "错误: 输入不是合法的 UTF-8 文本\r\n", 1},
      {{"--b64", "--decode", "--text", "YQ!="}, "错误: Base64 非法：包含非法字符（位置 3）\r\n", 1},
      {{"--b64", "--decode", "--text", "YQ==YQ=="},
       "错误: Base64 非法：填充符 '=' 之后仍有多余字符（位置 5）\r\n", 1},
      {{"--b64", "--decode", "--text", "YWJ"}, "错误: Base64 非法：结尾多余位不为 0（不是规范编码）\r\n", 1},
      {{"--b64", "--decode", "--text="}, "\r\n", 0},
      // The output file is used only when decoding from a file.
      {{"--b64", "--decode", "--text", "YQ==", "--out-file", "{tmp}/unused"}, "a\r\n", 0},
      {{"--b64", "--decode", "--file", "{tmp}/utf8.txt"}, "中文\r\n", 0},
      {{"--b64", "--decode", "--file", "{tmp}/gbk.txt", "--enc", "gbk"}, "中文\r\n", 0},
      {{"--b64", "--decode", "--file", "{tmp}/gbk.txt"}, "错误: 输入不是合法的 UTF-8 文本\r\n", 1},
      {{"--b64", "--decode", "--file", "{tmp}/bad.txt"}, "错误: Base64 非法：包含非法字符（位置 3）\r\n", 1},
      {{"--b64", "--decode", "--file", "{tmp}/none.txt"}, "错误: 无法打开文件\r\n", 3},
      {{"--b64", "--decode"}, "错误: 解码缺少 --text 或 --file 输入\r\n", 2},
      {{"--b64", "--decode", "--out-file", "{tmp}/o"}, "错误: 解码缺少 --text 或 --file 输入\r\n", 2},
  };
  harness::ExpectCliCases(rows);
  // Neither row may leave a file: the first decoded a text, and the second had no input at all.
  EXPECT_FALSE(std::filesystem::exists(harness::FixtureDir() + "/unused"));
  EXPECT_FALSE(std::filesystem::exists(harness::FixtureDir() + "/o"));
}

TEST(B64Command, DecodeToFileRows) {
  const std::string dir = harness::FixtureDir();
  // The bytes are GBK and no row here passes --enc, so the rows that succeed show that decoding to
  // a file writes the bytes without checking them as text.
  harness::WriteFixture("gbk.txt", "1tDO\nxA==");
  harness::WriteFixture("bad.txt", "1tDOxA==1tDO");
  // Only a line break, so it decodes to zero bytes, which is a success and not a missing input.
  harness::WriteFixture("blank.txt", "\r\n");
  // A name whose JSON form needs an escape; Windows names cannot hold a quote or a control byte.
  const std::string odd = harness::TargetIsWindows() ? "j'1.bin" : "j\"1.bin";
  // The name as it stands inside a JSON string: the quote gains a backslash, while the Windows
  // name needs no escape.
  const std::string oddJson = harness::TargetIsWindows() ? "j'1.bin" : "j\\\"1.bin";
  // With an output file, the JSON reply names outFile and carries neither encoding nor result.
  const CliCase rows[] = {
      {{"--b64", "--decode", "--file", "{tmp}/gbk.txt", "--out-file", "{tmp}/out.bin"},
       "已解码写入文件：{tmp}/out.bin\r\n", 0},
      {{"--b64", "--decode", "--file", "{tmp}/blank.txt", "--out-file", "{tmp}/empty.bin"},
       "已解码写入文件：{tmp}/empty.bin\r\n", 0},
      // Malformed Base64 in the file is a file failure here.
      {{"--b64", "--decode", "--file", "{tmp}/bad.txt", "--out-file", "{tmp}/bad.bin"},
       "错误: Base64 非法：填充符 '=' 之后仍有多余字符（位置 9）\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/none.txt", "--out-file", "{tmp}/none.bin"},
       "错误: 无法打开输入文件\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/gbk.txt", "--out-file", "{tmp}/no/dir/x"},
       "错误: 无法创建输出文件\r\n", 3},
      {{"--b64", "--json", "--decode", "--file", "{tmp}/gbk.txt", "--out-file", "{tmp}/" + odd},
       "{\"ok\":true,\"tool\":\"b64\",\"op\":\"decode\",\"outFile\":\"{tmp}/" + oddJson + "\"}\r\n", 0},
      {{"--b64", "--json", "--decode", "--file", "{tmp}/bad.txt", "--out-file", "{tmp}/bad.bin"},
       "{\"ok\":false,\"tool\":\"b64\",\"error\":\"Base64 非法：填充符 '=' 之后仍有多余字符（位置 9）\"}\r\n",
       3},
  };
  harness::ExpectCliCases(rows);
  EXPECT_EQ(harness::ReadWholeFile(dir + "/out.bin"), "\xD6\xD0\xCE\xC4");
  EXPECT_EQ(harness::ReadWholeFile(dir + "/" + odd), "\xD6\xD0\xCE\xC4");
  // The size alone would not do, since file_size throws when the file is missing; the existence
  // check reports that case first.
  EXPECT_TRUE(std::filesystem::exists(dir + "/empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/empty.bin"), 0u);
  // The first eight characters of bad.txt are valid Base64, yet the failed decode must leave no
  // partial output behind.
  EXPECT_FALSE(std::filesystem::exists(dir + "/bad.bin"));
}

TEST(B64Command, JsonRows) {
  harness::WriteFixture("in.bin", "abc");
  // --json, --out json and --json-out ask for the same form, before or after --b64. A failure
  // keeps the exit code of the plain form and replies with ok, tool and error only. A lone Y is
  // refused because its six bits cannot fill a byte.
  const CliCase rows[] = {
      {{"--b64", "--json", "--text", "abc"},
       "{\"ok\":true,\"tool\":\"b64\",\"op\":\"encode\",\"encoding\":\"utf-8\",\"result\":\"YWJj\"}\r\n", 0},
      {{"--json", "--b64", "--text", "中文", "--enc", "gbk"},
       "{\"ok\":true,\"tool\":\"b64\",\"op\":\"encode\",\"encoding\":\"gbk\",\"result\":\"1tDOxA==\"}\r\n", 0},
      {{"--b64", "--out", "json", "--file", "{tmp}/in.bin"},
       "{\"ok\":true,\"tool\":\"b64\",\"op\":\"encode\",\"encoding\":\"utf-8\",\"result\":\"YWJj\"}\r\n", 0},
      {{"--b64", "--json-out", "--decode", "--text", "Iglc"},  // quote, tab, backslash
       "{\"ok\":true,\"tool\":\"b64\",\"op\":\"decode\",\"encoding\":\"utf-8\",\"result\":\"\\\"\\t\\\\\"}\r\n", 0},
      {{"--b64", "--json", "--decode", "--text", "1tDOxA==", "--enc", "gbk"},
       "{\"ok\":true,\"tool\":\"b64\",\"op\":\"decode\",\"encoding\":\"gbk\",\"result\":\"中文\"}\r\n", 0},
      {{"--b64", "--json", "--text", "中文😀", "--enc", "gbk"},
       "{\"ok\":false,\"tool\":\"b64\",\"error\":\"GBK 无法表示的字符：“😀”（U+1F600，位置 3）\"}\r\n", 1},
      {{"--b64", "--json", "--decode", "--text", "Y"},
       "{\"ok\":false,\"tool\":\"b64\",\"error\":\"Base64 非法：有效字符数除以 4 余 1\"}\r\n", 1},
      {{"--b64", "--json"}, "{\"ok\":false,\"tool\":\"b64\",\"error\":\"缺少 --text 或 --file 输入\"}\r\n", 2},
      {{"--b64", "--json", "--file", "{tmp}/none"},
       "{\"ok\":false,\"tool\":\"b64\",\"error\":\"无法打开输入文件\"}\r\n", 3},
  };
  harness::ExpectCliCases(rows);
}

// The file limit is 512 MiB inclusive. Sparse files cost no disk; a file of zero bytes is not
// Base64, so the decoder's message shows that the size itself was accepted.
TEST(B64Command, FileSizeLimit) {
  const std::string dir = harness::FixtureDir();
  // resize_file extends the empty fixture with zero bytes. 536870912 is 512 * 1024 * 1024, the
  // largest size accepted, and the next file is one byte longer.
  std::filesystem::resize_file(harness::WriteFixture("limit.bin", ""), 536870912);
  std::filesystem::resize_file(harness::WriteFixture("over.bin", ""), 536870913);
  // The oversized file goes through all three readers: decode to a file, encode, and decode to the
  // console, which has a shorter message of its own. The zero byte at position 1 is what stops the
  // accepted file.
  const CliCase rows[] = {
      {{"--b64", "--decode", "--file", "{tmp}/limit.bin", "--out-file", "{tmp}/o"},
       "错误: Base64 非法：包含非法字符（位置 1）\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/over.bin", "--out-file", "{tmp}/o"},
       "错误: 文件过大或无法读取大小（上限 512MB）\r\n", 3},
      {{"--b64", "--file", "{tmp}/over.bin"}, "错误: 文件过大或无法读取大小（上限 512MB）\r\n", 3},
      {{"--b64", "--decode", "--file", "{tmp}/over.bin"}, "错误: 文件过大\r\n", 3},
  };
  harness::ExpectCliCases(rows);
  // Removed here so that files with such a large nominal size do not stay in the fixture
  // directory.
  std::filesystem::remove(dir + "/limit.bin");
  std::filesystem::remove(dir + "/over.bin");
}

TEST(B64Page, EncodeAndDecodeRows) {
  // A page call is one command line, split by the quoting rules, so text with white space needs
  // quotes. The sub-command, --op and --enc ignore case, and an unknown --op encodes. Unlike
  // --text= on the command line, an empty text is refused both ways. White space may even stand
  // between padding signs, but their number must fit: YQ needs two or none, so YQ= fails, and Y===
  // fails at position 2, where padding comes too early.
  const PageCase rows[] = {
      {"--ui b64 --text abc", "{\"ok\":true,\"result\":\"YWJj\",\"message\":\"编码完成\"}", 0},
      {"--ui b64 --op encode --text 中文 --enc gbk",
       "{\"ok\":true,\"result\":\"1tDOxA==\",\"message\":\"编码完成\"}", 0},
      {"--ui b64 --enc gbk --text 中文😀",
       "{\"ok\":false,\"message\":\"GBK 无法表示的字符：“😀”（U+1F600，位置 3）\"}", 1},
      {"--ui b64 --op nonsense --nopad --text 中文 --enc GBK",
       "{\"ok\":true,\"result\":\"1tDOxA\",\"message\":\"编码完成\"}", 0},
      {"--ui b64 --urlsafe --text <<?\?>>", "{\"ok\":true,\"result\":\"PDw_Pz4-\",\"message\":\"编码完成\"}", 0},
      {"--ui B64 --op DECODE --text 5Lit5paH", "{\"ok\":true,\"result\":\"中文\",\"message\":\"解码完成\"}", 0},
      {"--ui b64 --op decode --enc gbk --text 1tDOxA==",
       "{\"ok\":true,\"result\":\"中文\",\"message\":\"解码完成\"}", 0},
      {"--ui b64 --op decode --text 1tDOxA==", "{\"ok\":false,\"message\":\"输入不是合法的 UTF-8 文本\"}", 1},
      {"--ui b64 --op decode --text PDw_Pz4+", "{\"ok\":true,\"result\":\"<<?\?>>\",\"message\":\"解码完成\"}", 0},
      {"--ui b64 --op decode --text -_8=", "{\"ok\":false,\"message\":\"输入不是合法的 UTF-8 文本\"}", 1},
      {"--ui b64 --op decode --text \"YQ\r\n=\t=\"", "{\"ok\":true,\"result\":\"a\",\"message\":\"解码完成\"}", 0},
      {"--ui b64 --op decode --text YQ!=", "{\"ok\":false,\"message\":\"Base64 非法：包含非法字符（位置 3）\"}", 1},
      {"--ui b64 --op decode --text Y===",
       "{\"ok\":false,\"message\":\"Base64 非法：'=' 出现位置不合法（位置 2）\"}", 1},
      {"--ui b64 --op decode --text YQ=", "{\"ok\":false,\"message\":\"Base64 非法：填充符个数与有效字符数不匹配\"}", 1},
      {"--ui b64 --op decode --text Iglc", "{\"ok\":true,\"result\":\"\\\"\\t\\\\\",\"message\":\"解码完成\"}", 0},
      {"--ui b64 --text \"\"", "{\"ok\":false,\"message\":\"请输入要编码的文本\"}", 1},
      {"--ui b64", "{\"ok\":false,\"message\":\"请输入要编码的文本\"}", 1},
      {"--ui b64 --op decode --text \"\"", "{\"ok\":false,\"message\":\"请输入 Base64 文本\"}", 1},
  };
  harness::ExpectPageCases(rows);
}

TEST(B64Page, DetectRows) {
  // The shared end of each kind 0 reply, closing brace included; the rows supply everything up to
  // the comma before it.
  const std::string plain = "\"hint\":\"输入看起来是原文，将按编码处理\"}";
  // Kind 1 is the standard alphabet, 2 the URL-safe one and 0 plain text. Being well formed is not
  // enough: test would decode to B5 EB 2D and 1tDOxA== to GBK bytes, neither of them UTF-8, and
  // both count as plain. So does +_8=, which mixes the alphabets. Missing or empty text is not an
  // error here.
  const PageCase rows[] = {
      {"--ui b64detect --text QUJD", "{\"ok\":true,\"kind\":1,\"hint\":\"输入看起来是标准 Base64，将按解码处理\"}", 0},
      {"--ui b64detect --text PDw_Pz4-",
       "{\"ok\":true,\"kind\":2,\"hint\":\"输入看起来是 URL-safe Base64，将按解码处理\"}", 0},
      {"--ui b64detect --text PDw/Pz4+", "{\"ok\":true,\"kind\":1,\"hint\":\"输入看起来是标准 Base64，将按解码处理\"}", 0},
      {"--ui b64detect --text +_8=", "{\"ok\":true,\"kind\":0," + plain, 0},
      {"--ui b64detect --text hello", "{\"ok\":true,\"kind\":0," + plain, 0},
      {"--ui b64detect --text test", "{\"ok\":true,\"kind\":0," + plain, 0},
      {"--ui b64detect --text 1tDOxA==", "{\"ok\":true,\"kind\":0," + plain, 0},
      {"--ui b64detect --text \"\"", "{\"ok\":true,\"kind\":0," + plain, 0},
      {"--ui b64detect", "{\"ok\":true,\"kind\":0," + plain, 0},
  };
  harness::ExpectPageCases(rows);
}

TEST(B64Page, OpenAndSaveRows) {
  const std::string dir = harness::FixtureDir();
  harness::WriteFixture("in.bin", "\xFB\xFF");
  // The target of the two saves that must fail; its content is compared at the end.
  harness::WriteFixture("keep.bin", "old");
  // Opening encodes the file's bytes as they are, so --enc gbk changes nothing. In a save, bytes
  // is the decoded size: 1tDOxA== gives 4. Malformed Base64 ends with 1 here, not with 3 as when
  // the command line decodes a file to a file, because the text comes from the input box and only
  // the write is a file matter.
  const PageCase rows[] = {
      {"--ui b64open --path {tmp}/in.bin",
       "{\"ok\":true,\"result\":\"+/8=\",\"path\":\"{tmp}/in.bin\",\"message\":\"文件已编码，可复制结果或另存\"}", 0},
      {"--ui b64open --urlsafe --nopad --enc gbk --path {tmp}/in.bin",
       "{\"ok\":true,\"result\":\"-_8\",\"path\":\"{tmp}/in.bin\",\"message\":\"文件已编码，可复制结果或另存\"}", 0},
      {"--ui b64open --path {tmp}/none.bin", "{\"ok\":false,\"message\":\"无法打开输入文件\"}", 3},
      {"--ui b64open", "{\"ok\":false,\"message\":\"缺少 --path\"}", 2},
      {"--ui b64save --path {tmp}/out.bin --text 1tDOxA==",
       "{\"ok\":true,\"path\":\"{tmp}/out.bin\",\"bytes\":4}", 0},
      // Not empty, but decodes to nothing: an empty file.
      {"--ui b64save --path {tmp}/empty.bin --text \"\n\"",
       "{\"ok\":true,\"path\":\"{tmp}/empty.bin\",\"bytes\":0}", 0},
      {"--ui b64save --path {tmp}/keep.bin --text \"\"",
       "{\"ok\":false,\"message\":\"输入框为空，无法解码到文件\"}", 1},
      {"--ui b64save --path {tmp}/keep.bin --text YQ==YQ==",
       "{\"ok\":false,\"message\":\"Base64 非法：填充符 '=' 之后仍有多余字符（位置 5）\"}", 1},
      {"--ui b64save --text YQ==", "{\"ok\":false,\"message\":\"缺少 --path\"}", 2},
      {"--ui b64save --path {tmp}/no/dir/x --text YQ==", "{\"ok\":false,\"message\":\"写入文件失败\"}", 3},
  };
  harness::ExpectPageCases(rows);
  EXPECT_EQ(harness::ReadWholeFile(dir + "/out.bin"), "\xD6\xD0\xCE\xC4");
  EXPECT_TRUE(std::filesystem::exists(dir + "/empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/empty.bin"), 0u);
  // A refused save must not truncate or replace a file that is already there.
  EXPECT_EQ(harness::ReadWholeFile(dir + "/keep.bin"), "old");
}

// A reply longer than the buffer arrives cut to capacity - 1 units, without a closing brace.
TEST(B64Page, LongRepliesAreCut) {
  std::string content;
  // 300000 bytes become 400000 Base64 characters, well past the reply buffer. Three bytes encode
  // on their own to four characters, so repeating YWJj gives the expected text without calling the
  // encoder.
  for (int i = 0; i < 100000; ++i) content += "abc";
  harness::WriteFixture("big.bin", content);
  std::string encoded;
  for (int i = 0; i < 100000; ++i) encoded += "YWJj";
  // Ends at the quote after the result, not at the end of the reply; that is enough, since only
  // the first 262143 units are compared.
  std::u16string full = u"{\"ok\":true,\"result\":\"" + text::Utf8ToUtf16Lenient(encoded) + u"\"";
  harness::PageRun run = harness::CallPage(harness::Expand("--ui b64open --path {tmp}/big.bin"));
  // A cut reply still returns 0, so the code does not tell the caller that the JSON is incomplete.
  EXPECT_EQ(run.code, 0);
  ASSERT_EQ(run.reply.size(), 262143u);
  EXPECT_EQ(run.reply, full.substr(0, 262143));

  // The other direction: 400000 characters of input decode to 300000, which is still too long for
  // the buffer.
  run = harness::CallPage("--ui b64 --op decode --text " + encoded);
  EXPECT_EQ(run.code, 0);
  ASSERT_EQ(run.reply.size(), 262143u);
  // The opening up to the result's quote takes 21 units, so 27 units reach the first six decoded
  // characters.
  EXPECT_EQ(run.reply.substr(0, 27), u"{\"ok\":true,\"result\":\"abcabc");

  // A capacity of 16 leaves 15 units, so the cut falls inside the key "result", before any of the
  // encoded text.
  run = harness::CallPage("--ui b64 --text abcdef", 16);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.reply, u"{\"ok\":true,\"res");
}

}  // namespace
