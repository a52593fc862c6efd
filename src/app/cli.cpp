/*
 * Turns the command line into a CliOptions and passes it to RunToolCommand, whose result RunCli
 * returns. ParseArgs looks up each argument in kSwitches, works out the switch's value from the
 * row's Takes and Missing, and lets the row's apply function store it. Arguments that match no row
 * go to the command selected so far, so a bare value has to follow its command switch. Text values
 * are stored as views into the argument strings, which must therefore outlive the options.
 */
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
  // "-5" gives -5, while "", "-" and "5x" give -1, so a malformed numeral can't be told from a
  // typed "-1".
  bool negative = !s.empty() && s[0] == u'-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return -1;
  int64_t value = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return -1;
    // Stops growing once past INT32_MAX, so value stays below about 2.2e10 and can't overflow 64
    // bits however long the numeral is. The loop still runs on, so a later non-digit is refused.
    if (value <= INT32_MAX) value = value * 10 + (c - u'0');
  }
  if (negative) return value > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Matches the name exactly or followed by "="; inlineValue is the text after the first "=".
bool MatchSwitch(std::u16string_view arg, std::u16string_view name,
                 std::optional<std::u16string_view>& inlineValue) {
  // Cleared first, so an exact match reports no value.
  inlineValue.reset();
  if (arg.size() < name.size() || arg.substr(0, name.size()) != name) return false;
  if (arg.size() == name.size()) return true;
  // Keeps "--json" from matching "--jsonfmt", where "f" follows instead of "=". Names sharing a
  // prefix can therefore stand in the table in either order.
  if (arg[name.size()] != u'=') return false;
  // "--text=" yields a present but empty value, which is not the same as a missing one.
  inlineValue = arg.substr(name.size() + 1);
  return true;
}

// What a switch takes: nothing (a value after "=" is ignored), a value after "=" only, or a
// value after "=" or else the next argument whatever it is (a path keeps its bytes).
enum class Takes { Nothing, AfterEqualsOnly, Value, Path };
// What a switch that takes a value does without one.
enum class Missing { NotApplicable, Absent, Ignored, Fails };
// After a switch: go on, stop with success (help), or fail (a bad value).
enum class Step { Next, Done, Fail };
using Value = std::optional<std::u16string_view>;

// One table entry. ParseArgs calls apply with an empty v when no value was found, unless missing
// is Fails, in which case apply is not reached.
struct SwitchRow {
  std::u16string_view name;
  Takes takes;
  Missing missing;
  Step (*apply)(CliOptions& o, Value v);
};

// Dereferences v, so it needs a value: rows marked Missing::Fails are sure of one, and "--out"
// tests v first.
bool Is(const Value& v, std::u16string_view word) { return EqualsIgnoreCase(*v, word); }

// As a template it gives each command its own plain function for the table. A later command switch
// replaces an earlier one.
template <Command kCommand>
Step Select(CliOptions& o, Value) {
  o.command = kCommand;
  return Step::Next;
}

// kOn set to false lets "--encode" undo an earlier "--decode"; the last one given wins.
template <bool CliOptions::*kFlag, bool kOn = true>
Step Flag(CliOptions& o, Value) {
  o.*kFlag = kOn;
  return Step::Next;
}

// Stores the view without copying the characters. A missing value is stored too, so a trailing
// "--text" clears an earlier one.
template <std::optional<std::u16string_view> CliOptions::*kField>
Step Text(CliOptions& o, Value v) {
  o.*kField = v;
  return Step::Next;
}

template <uint32_t kBit>
Step Charset(CliOptions& o, Value) {
  // The first charset switch drops the default set and later ones add to it: "--digits --symbol"
  // gives 1 | 8 = 9.
  if (!o.charsetsSet) {
    o.charsets = 0;
    o.charsetsSet = true;
  }
  o.charsets |= kBit;
  return Step::Next;
}

Step Help(CliOptions& o, Value) {
  o.command = Command::Help;
  o.jsonSwitch = false;
  // Done makes ParseArgs succeed at once, so arguments after the help switch are not checked.
  return Step::Done;
}

// Switches, in the order in which they are tested.
const SwitchRow kSwitches[] = {
    {u"--help", Takes::Nothing, Missing::NotApplicable, Help},
    {u"-h", Takes::Nothing, Missing::NotApplicable, Help},
    {u"--b64", Takes::Nothing, Missing::NotApplicable, Select<Command::B64>},
    {u"--url", Takes::Nothing, Missing::NotApplicable, Select<Command::Url>},
    {u"--ts", Takes::AfterEqualsOnly, Missing::NotApplicable,
     [](CliOptions& o, Value v) {
       o.command = Command::Ts;
       // Plain "--ts" keeps any earlier input; in "--ts 123" the number arrives as a bare argument
       // on the next pass.
       if (v) o.tsInput = v;
       return Step::Next;
     }},
    {u"--jsonfmt", Takes::Nothing, Missing::NotApplicable, Select<Command::Json>},
    {u"--json", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::jsonSwitch>},
    {u"--uuid", Takes::Nothing, Missing::NotApplicable, Select<Command::Uuid>},
    {u"--rand", Takes::Nothing, Missing::NotApplicable, Select<Command::Rand>},
    {u"--name", Takes::Nothing, Missing::NotApplicable, Select<Command::Name>},
    {u"--lines", Takes::Nothing, Missing::NotApplicable, Select<Command::Lines>},
    {u"--text", Takes::Value, Missing::Absent, Text<&CliOptions::text>},
    {u"--file", Takes::Path, Missing::Absent, Text<&CliOptions::file>},
    {u"--out-file", Takes::Path, Missing::Absent, Text<&CliOptions::outFile>},
    {u"--out", Takes::Value, Missing::Ignored,
     [](CliOptions& o, Value v) {
       // Another word changes nothing, yet it has been consumed as this switch's value.
       if (v && Is(v, u"json")) o.jsonOutput = true;
       return Step::Next;
     }},
    {u"--json-out", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::jsonOutput>},
    {u"--enc", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       if (Is(v, u"gbk")) o.encoding = 1;
       else if (Is(v, u"utf8") || Is(v, u"utf-8")) o.encoding = 0;
       else return Step::Fail;
       return Step::Next;
     }},
    {u"--decode", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::decode>},
    {u"--encode", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::decode, false>},
    {u"--urlsafe", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::urlSafe>},
    {u"--nopad", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::noPad>},
    {u"--keep-reserved", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::keepReserved>},
    {u"--form", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::form>},
    {u"--ignore-case", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::ignoreCase>},
    {u"--desc", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::descending>},
    {u"--utc", Takes::Nothing, Missing::NotApplicable, Flag<&CliOptions::utc>},
    {u"--op", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       // Any other word is ignored.
       if (Is(v, u"decode")) o.decode = true;
       else if (Is(v, u"encode")) o.decode = false;
       else if (Is(v, u"format")) o.jsonOp = 0;
       else if (Is(v, u"minify") || Is(v, u"compress")) o.jsonOp = 1;
       else if (Is(v, u"validate")) o.jsonOp = 2;
       else if (Is(v, u"dedupe") || Is(v, u"unique")) o.linesOp = 0;
       else if (Is(v, u"sort")) o.linesOp = 1;
       return Step::Next;
     }},
    {u"--indent", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       if (Is(v, u"2")) o.indent = 0;
       else if (Is(v, u"4")) o.indent = 1;
       else if (Is(v, u"tab")) o.indent = 2;
       else return Step::Fail;
       return Step::Next;
     }},
    {u"--unit", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       if (Is(v, u"ms") || Is(v, u"millis")) o.unit = 1;
       else if (Is(v, u"s") || Is(v, u"sec")) o.unit = 0;
       else if (Is(v, u"auto")) o.unit = -1;
       else return Step::Fail;
       return Step::Next;
     }},
    {u"--format", Takes::Value, Missing::Absent, Text<&CliOptions::format>},
    {u"--count", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       // A malformed number does not fail here: it is stored as -1 for the command to refuse.
       o.count = ParseCount(*v);
       return Step::Next;
     }},
    {u"--length", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       o.length = ParseCount(*v);
       return Step::Next;
     }},
    {u"--chars", Takes::Value, Missing::Absent, Text<&CliOptions::chars>},
    {u"--digits", Takes::Nothing, Missing::NotApplicable, Charset<1>},
    {u"--lower", Takes::Nothing, Missing::NotApplicable, Charset<2>},
    {u"--upper", Takes::Nothing, Missing::NotApplicable, Charset<4>},
    {u"--symbol", Takes::Nothing, Missing::NotApplicable, Charset<8>},
    {u"--style", Takes::Value, Missing::Fails,
     [](CliOptions& o, Value v) {
       static constexpr std::u16string_view kStyles[] = {u"camel", u"snake", u"kebab", u"pascal", u"upper", u"lower"};
       // The index is the stored style code, so the order of kStyles matters: "kebab" gives 2.
       for (int style = 0; style < 6; ++style) {
         if (Is(v, kStyles[style])) {
           o.style = style;
           return Step::Next;
         }
       }
       return Step::Fail;
     }},
};

}  // namespace

// Returns false on the first bad argument, leaving o partly filled. When paths is given, it must
// hold count entries matching args index by index.
bool ParseArgs(int count, const std::u16string* args, CliOptions& o, const std::u16string* paths) {
  for (int i = 1; i < count; ++i) {
    std::u16string_view arg = args[i];
    // Skips only a standalone empty argument; an empty one after a value-taking switch is consumed
    // below as its value.
    if (arg.empty()) continue;
    const SwitchRow* row = nullptr;
    Value inl;
    for (const SwitchRow& candidate : kSwitches) {
      if (MatchSwitch(arg, candidate.name, inl)) {
        row = &candidate;
        break;
      }
    }
    if (!row) {
      // A bare argument belongs to the command selected so far.
      if (arg.starts_with(u"--")) return false;
      // A single dash is allowed here, so "--ts -5" takes "-5" as its input.
      if (o.command == Command::Ts) o.tsInput = arg;
      else if (o.command == Command::Uuid) o.count = ParseCount(arg);
      else if (o.command == Command::Rand) o.length = ParseCount(arg);
      else return false;
      continue;
    }
    Value v;
    if (row->takes == Takes::AfterEqualsOnly) {
      v = inl;
    } else if (row->takes != Takes::Nothing) {
      // After "=", else the next argument whatever it is; a path from the byte-keeping form of
      // the argument (its switch is ASCII, so the value starts at the same place).
      const bool path = row->takes == Takes::Path && paths;
      if (inl) {
        // The offset of the value within args[i] is reused in paths[i]: for "--file=a" it is 7.
        v = path ? std::u16string_view(paths[i]).substr(static_cast<size_t>(inl->data() - args[i].data())) : *inl;
      } else if (i + 1 < count) {
        // Advancing i keeps the value from being parsed as a switch: "--text --decode" takes
        // "--decode" as text.
        ++i;
        v = path ? std::u16string_view(paths[i]) : std::u16string_view(args[i]);
      }
    }
    // Must come before apply, whose functions in these rows dereference v unchecked.
    if (!v && row->missing == Missing::Fails) return false;
    switch (row->apply(o, v)) {
      case Step::Next: break;
      case Step::Done: return true;
      case Step::Fail: return false;
    }
  }
  // Decided after the loop, so "--json --uuid" and "--uuid --json" mean the same. The help
  // switches have returned by now, so Help here means no command was selected: "--json" alone then
  // picks the JSON tool, and otherwise asks for JSON output.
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
  // ParseArgs indexes both lists with the same i, so paths of another length are ignored and file
  // names come from args.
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
  // args and paths are still alive during this call, which keeps the views in options valid.
  return RunToolCommand(options);
}

}  // namespace app
