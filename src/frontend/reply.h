#pragma once
// Replies of the page sub-commands: UTF-16 JSON copied into the caller's buffer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

using Tokens = std::vector<std::u16string>;

// Buffer contract of every page reply: the whole reply when it has fewer units than the capacity,
// otherwise its first capacity - 1 units; always terminated. No-op for a null buffer or a
// capacity below 1.
void CopyReply(std::u16string_view reply, char16_t* out, int32_t capacity);

// How much of a result of `length` units can show: a reply never shows more than capacity - 1
// units, and every unit of a result adds at least one unit to it, so a longer result may be cut
// to this first (the units copied are the same) instead of being widened and quoted whole.
size_t ShownUnits(size_t length, int32_t capacity);

// {"ok":true[,members]}; returns 0.
int32_t ReplyOk(char16_t* out, int32_t capacity, std::u16string_view members);
// The same reply as ReplyOk with members = before + JsonQuote(WidenUtf8N(utf8)) + after, written
// straight into out: a result of many megabytes is decoded and quoted once, in parallel pieces,
// instead of being widened, quoted, framed and copied one step at a time. Returns 0.
int32_t ReplyOkWithUtf8(char16_t* out, int32_t capacity, std::u16string_view before,
                        std::string_view utf8, std::u16string_view after);
// {"ok":false,"message":...}; returns code.
int32_t ReplyError(char16_t* out, int32_t capacity, int32_t code, std::u16string_view message);

// A quoted JSON string escaping UTF-16 units.
std::u16string JsonQuote(std::u16string_view units);
void AppendJsonQuoted(std::u16string& out, std::u16string_view units);
std::u16string FormatSigned(int64_t value);
std::u16string FormatUnsigned(uint64_t value);

// Option lookup from token 2 on, names compared ignoring ASCII case. The token after an option
// that takes a value (--text, --path, --op, ...) is that value and is never found as an option.
int FindOption(const Tokens& tokens, std::u16string_view name);
std::u16string_view OptionValue(const Tokens& tokens, std::u16string_view name);
bool HasOption(const Tokens& tokens, std::u16string_view name);
// 1 when --enc is "gbk" (any case), else 0.
int PageEncoding(const Tokens& tokens);

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// A page option read as the C library's wcstol in base 10 reads it: leading blanks, an optional
// sign, digits up to the first other character; out-of-range values saturate at the 32-bit
// limits. hasDigits is false when no digit was read (value 0 then).
struct PageNumber {
  bool hasDigits = false;
  int32_t value = 0;
};
PageNumber ReadPageNumber(std::u16string_view text);

}  // namespace frontend
