#include "app/cli.h"

#include <climits>

#include "app/tool_table.h"
#include "frontend/cli_output.h"
#include "frontend/reply.h"
#include "platform/output.h"

namespace app {

using frontend::CliOptions;
using frontend::Command;
using frontend::EqualsIgnoreCase;

const char16_t kHelpText[] =
    u"Sorbelle Vessmark - 命令行用法\r\n"
    u"\r\n"
    u"  Vessmark  (无参数启动图形界面)\r\n"
    u"\r\n"
    u"Base64：\r\n"
    u"  --b64 [--decode] [--text <文本> | --file <文件>] [--enc utf8|gbk]\r\n"
    u"        [--urlsafe] [--nopad] [--out-file <文件>]\r\n"
    u"URL 编码：\r\n"
    u"  --url [--decode] --text <文本> [--enc utf8|gbk] [--keep-reserved] [--form]\r\n"
    u"时间戳：\r\n"
    u"  --ts [<时间戳或日期文本>] [--unit s|ms|auto] [--format <%Y-%m-%d %H:%M:%S>]\r\n"
    u"JSON：\r\n"
    u"  --jsonfmt [--op format|minify|validate] [--indent 2|4|tab]\r\n"
    u"           [--text <文本> | --file <文件>]\r\n"
    u"UUID / 随机串 / 命名 / 文本行：\r\n"
    u"  --uuid [数量]\r\n"
    u"  --rand [--length N] [--digits] [--lower] [--upper] [--symbol] [--chars <额外字符>]\r\n"
    u"  --name --style camel|snake|kebab|pascal|upper|lower --text <文本>\r\n"
    u"  --lines --op dedupe|sort [--ignore-case] [--desc] [--text | --file]\r\n"
    u"\r\n"
    u"机器可读输出：--out json（或与其它子命令同时出现时的 --json）\r\n"
    u"退出码：0 成功；1 输入非法；2 参数错误；3 文件读写失败\r\n";

namespace {

// Integer rule: optional "-" and one or more digits, nothing else; anything else is -1. Numerals
// beyond 32 bits saturate so that the commands' range checks still refuse them.
int32_t ParseCount(std::u16string_view s) {
  bool negative = !s.empty() && s[0] == u'-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return -1;
  int64_t value = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    if (value <= INT32_MAX) value = value * 10 + (c - u'0');
  }
  if (negative) return value > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

enum class ValueKind { None, Optional, Required };

struct Switch {
  std::u16string_view name;
  ValueKind kind;
};

// Matches the name exactly or followed by "="; inlineValue is the text after the first "=".
bool MatchSwitch(std::u16string_view arg, std::u16string_view name,
                 std::optional<std::u16string_view>& inlineValue) {
  inlineValue.reset();
  if (arg.size() < name.size() || arg.substr(0, name.size()) != name) return false;
  if (arg.size() == name.size()) return true;
  if (arg[name.size()] != u'=') return false;
  inlineValue = arg.substr(name.size() + 1);
  return true;
}

}  // namespace

bool ParseArgs(int count, const std::u16string* args, CliOptions& o, const std::u16string* paths) {
  int i = 1;
  std::optional<std::u16string_view> inl;
  // Value of a switch that takes one: after "=", else the next argument whatever it is.
  auto takeValue = [&]() -> std::optional<std::u16string_view> {
    if (inl) return inl;
    if (i + 1 < count) return std::u16string_view(args[++i]);
    return std::nullopt;
  };
  auto is = [&](std::u16string_view name) { return MatchSwitch(args[i], name, inl); };
  // The same value taken from the byte-keeping form of the argument (its switch is ASCII, so the
  // value starts at the same place).
  auto takePath = [&]() -> std::optional<std::u16string_view> {
    if (!paths) return takeValue();
    if (inl) return std::u16string_view(paths[i]).substr(static_cast<size_t>(inl->data() - args[i].data()));
    if (i + 1 < count) return std::u16string_view(paths[++i]);
    return std::nullopt;
  };

  for (; i < count; ++i) {
    std::u16string_view arg = args[i];
    if (arg.empty()) continue;
    if (is(u"--help") || is(u"-h")) {
      o.command = Command::Help;
      o.jsonSwitch = false;
      return true;
    } else if (is(u"--b64")) {
      o.command = Command::B64;
    } else if (is(u"--url")) {
      o.command = Command::Url;
    } else if (is(u"--ts")) {
      o.command = Command::Ts;
      if (inl) o.tsInput = inl;
    } else if (is(u"--jsonfmt")) {
      o.command = Command::Json;
    } else if (is(u"--json")) {
      o.jsonSwitch = true;
    } else if (is(u"--uuid")) {
      o.command = Command::Uuid;
    } else if (is(u"--rand")) {
      o.command = Command::Rand;
    } else if (is(u"--name")) {
      o.command = Command::Name;
    } else if (is(u"--lines")) {
      o.command = Command::Lines;
    } else if (is(u"--text")) {
      o.text = takeValue();
    } else if (is(u"--file")) {
      o.file = takePath();
    } else if (is(u"--out-file")) {
      o.outFile = takePath();
    } else if (is(u"--out")) {
      auto v = takeValue();
      if (v && EqualsIgnoreCase(*v, u"json")) o.jsonOutput = true;
    } else if (is(u"--json-out")) {
      o.jsonOutput = true;
    } else if (is(u"--enc")) {
      auto v = takeValue();
      if (!v) return false;
      if (EqualsIgnoreCase(*v, u"gbk")) {
        o.encoding = 1;
      } else if (EqualsIgnoreCase(*v, u"utf8") || EqualsIgnoreCase(*v, u"utf-8")) {
        o.encoding = 0;
      } else {
        return false;
      }
    } else if (is(u"--decode")) {
      o.decode = true;
    } else if (is(u"--encode")) {
      o.decode = false;
    } else if (is(u"--urlsafe")) {
      o.urlSafe = true;
    } else if (is(u"--nopad")) {
      o.noPad = true;
    } else if (is(u"--keep-reserved")) {
      o.keepReserved = true;
    } else if (is(u"--form")) {
      o.form = true;
    } else if (is(u"--ignore-case")) {
      o.ignoreCase = true;
    } else if (is(u"--desc")) {
      o.descending = true;
    } else if (is(u"--utc")) {
      o.utc = true;
    } else if (is(u"--op")) {
      auto v = takeValue();
      if (!v) return false;
      if (EqualsIgnoreCase(*v, u"decode")) o.decode = true;
      else if (EqualsIgnoreCase(*v, u"encode")) o.decode = false;
      else if (EqualsIgnoreCase(*v, u"format")) o.jsonOp = 0;
      else if (EqualsIgnoreCase(*v, u"minify") || EqualsIgnoreCase(*v, u"compress")) o.jsonOp = 1;
      else if (EqualsIgnoreCase(*v, u"validate")) o.jsonOp = 2;
      else if (EqualsIgnoreCase(*v, u"dedupe") || EqualsIgnoreCase(*v, u"unique")) o.linesOp = 0;
      else if (EqualsIgnoreCase(*v, u"sort")) o.linesOp = 1;
    } else if (is(u"--indent")) {
      auto v = takeValue();
      if (!v) return false;
      if (EqualsIgnoreCase(*v, u"2")) o.indent = 0;
      else if (EqualsIgnoreCase(*v, u"4")) o.indent = 1;
      else if (EqualsIgnoreCase(*v, u"tab")) o.indent = 2;
      else return false;
    } else if (is(u"--unit")) {
      auto v = takeValue();
      if (!v) return false;
      if (EqualsIgnoreCase(*v, u"ms") || EqualsIgnoreCase(*v, u"millis")) o.unit = 1;
      else if (EqualsIgnoreCase(*v, u"s") || EqualsIgnoreCase(*v, u"sec")) o.unit = 0;
      else if (EqualsIgnoreCase(*v, u"auto")) o.unit = -1;
      else return false;
    } else if (is(u"--format")) {
      o.format = takeValue();
    } else if (is(u"--count")) {
      auto v = takeValue();
      if (!v) return false;
      o.count = ParseCount(*v);
    } else if (is(u"--length")) {
      auto v = takeValue();
      if (!v) return false;
      o.length = ParseCount(*v);
    } else if (is(u"--chars")) {
      o.chars = takeValue();
    } else if (is(u"--digits") || is(u"--lower") || is(u"--upper") || is(u"--symbol")) {
      uint32_t bit = arg.starts_with(u"--digits") ? 1 : arg.starts_with(u"--lower") ? 2
                     : arg.starts_with(u"--upper") ? 4 : 8;
      if (!o.charsetsSet) {
        o.charsets = 0;
        o.charsetsSet = true;
      }
      o.charsets |= bit;
    } else if (is(u"--style")) {
      auto v = takeValue();
      if (!v) return false;
      static constexpr std::u16string_view kStyles[] = {u"camel", u"snake", u"kebab",
                                                        u"pascal", u"upper", u"lower"};
      int style = -1;
      for (int s = 0; s < 6; ++s) {
        if (EqualsIgnoreCase(*v, kStyles[s])) style = s;
      }
      if (style < 0) return false;
      o.style = style;
    } else if (arg.starts_with(u"--")) {
      return false;
    } else if (o.command == Command::Ts) {
      o.tsInput = arg;
    } else if (o.command == Command::Uuid) {
      o.count = ParseCount(arg);
    } else if (o.command == Command::Rand) {
      o.length = ParseCount(arg);
    } else {
      return false;
    }
  }
  if (o.jsonSwitch) {
    if (o.command != Command::Help) o.jsonOutput = true;
    else o.command = Command::Json;
  }
  return true;
}

int RunCli(const std::vector<std::u16string>& args, const std::vector<std::u16string>& paths) {
  if (args.size() < 2) return 0;
  platform::OpenOutputChannel();
  CliOptions options;
  const bool withPaths = paths.size() == args.size();
  if (!ParseArgs(static_cast<int>(args.size()), args.data(), options,
                 withPaths ? paths.data() : nullptr)) {
    frontend::WriteText(u"参数错误，使用 --help 查看用法\r\n");
    return 2;
  }
  if (options.command == Command::Help) {
    frontend::WriteText(kHelpText);
    return 0;
  }
  return RunToolCommand(options);
}

}  // namespace app
