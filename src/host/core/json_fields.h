#pragma once
// The wire helpers of the page channel: a pattern-search field reader for page messages (not a
// JSON parser) and the two escapers for host messages and injected scripts.
#include <cstdint>
#include <string>
#include <string_view>

namespace WebView2ToolHost {

// Value of "key":"..." at its first occurrence; empty when absent. An unterminated value runs to
// the end of the text.
std::u16string JsonGetString(std::u16string_view message, std::u16string_view key);
// true / false after "key": (blanks and tabs skipped); otherwise the default.
bool JsonGetBool(std::u16string_view message, std::u16string_view key, bool fallback);
// Optional minus and decimal digits after "key":; no overflow check, as the page never sends more.
int64_t JsonGetInt(std::u16string_view message, std::u16string_view key, int64_t fallback);

// For values inside the quotes of a host message; adds no quotes.
std::u16string JsonEscapeText(std::u16string_view text);
void AppendJsonEscaped(std::u16string& out, std::u16string_view text);
// A double-quoted script literal that is pure printable ASCII.
std::u16string JsQuoteAscii(std::u16string_view text);

}  // namespace WebView2ToolHost
