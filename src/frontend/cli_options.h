#pragma once
// The parsed command line.
#include <cstdint>
#include <optional>
#include <string_view>

namespace frontend {

enum class Command { Help, B64, Url, Ts, Json, Uuid, Rand, Name, Lines };

// Text fields point into the argument list, which outlives the command.
struct CliOptions {
  Command command = Command::Help;
  bool jsonSwitch = false;
  bool jsonOutput = false;
  bool decode = false;
  bool urlSafe = false;
  bool noPad = false;
  bool keepReserved = false;
  bool form = false;
  bool ignoreCase = false;
  bool descending = false;
  bool utc = false;
  int encoding = 0;  // 1 GBK, 0 UTF-8
  int jsonOp = 0;    // 0 format, 1 minify, 2 validate
  int indent = 0;    // 0 two blanks, 1 four blanks, 2 tab
  int unit = -1;     // 0 seconds, 1 milliseconds, -1 auto
  int linesOp = 0;   // 0 dedupe, 1 sort
  int32_t count = 1;
  int32_t length = 16;
  uint32_t charsets = 7;  // 1 digits, 2 lower, 4 upper, 8 symbol
  bool charsetsSet = false;
  int style = 0;  // camel, snake, kebab, pascal, upper, lower
  std::optional<std::u16string_view> text;
  std::optional<std::u16string_view> file;
  std::optional<std::u16string_view> outFile;
  std::optional<std::u16string_view> chars;
  std::optional<std::u16string_view> format;
  std::optional<std::u16string_view> tsInput;
};

}  // namespace frontend
