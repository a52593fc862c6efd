/*
 * Builds the JSON messages and the one script the host sends to the page, appending fields in a
 * fixed order and keeping no state. Messages that carry an id start from Head, which leaves the
 * object open; each builder then adds its fields and the closing brace. Text values are quoted and
 * escaped by AppendString, except dropped paths, which DropMessage escapes itself.
 */
#include "host/core/host_messages.h"

#include "host/core/host_platform.h"
#include "host/core/json_fields.h"

namespace WebView2ToolHost {

namespace {

void AppendString(std::u16string& out, std::u16string_view value) {
  out += u'"';
  AppendJsonEscaped(out, value);
  out += u'"';
}

void AppendBool(std::u16string& out, bool value) { out += value ? u"true" : u"false"; }

void AppendInt(std::u16string& out, int64_t value) {
  // The digits and the minus sign are ASCII, so widening each char is enough.
  for (char c : std::to_string(value)) out += static_cast<char16_t>(c);
}

void AppendPaths(std::u16string& out, const std::vector<std::u16string>& paths) {
  out += u'[';
  for (size_t i = 0; i < paths.size(); ++i) {
    // A comma goes before every path but the first; an empty list gives [].
    if (i) out += u',';
    AppendString(out, paths[i]);
  }
  out += u']';
}

// The type is copied unescaped, so it must be a plain literal. Head(u"pick", u"7") gives
// {"type":"pick","id":"7" with no closing brace, which the caller must add.
std::u16string Head(std::u16string_view type, std::u16string_view id) {
  std::u16string out = u"{\"type\":\"";
  out += type;
  out += u"\",\"id\":";
  AppendString(out, id);
  return out;
}

}  // namespace

std::u16string RunResultMessage(std::u16string_view id, int32_t code, std::u16string_view out) {
  std::u16string m = Head(u"result", id);
  m += u",\"code\":";
  AppendInt(m, code);
  m += u",\"out\":";
  AppendString(m, out);
  // The flags follow "out", so a canceled run "7" without output reads
  // {"type":"result","id":"7","code":-2,"out":"","canceled":true}.
  if (code == -2) m += u",\"canceled\":true";
  if (code == -3) m += u",\"timeout\":true";
  m += u'}';
  return m;
}

std::u16string RunResultHead(std::u16string_view id, int32_t code) {
  std::u16string m = Head(u"result", id);
  m += u",\"code\":";
  AppendInt(m, code);
  m += u'}';
  return m;
}

std::u16string JsonWithText(std::u16string_view head, std::u16string_view key,
                            std::u16string_view text) {
  // Cuts the closing brace so the new field can follow: {"code":0} with key "out" and text "x"
  // becomes {"code":0,"out":"x"}. The head must already hold a field, or the comma would follow
  // the opening brace. The empty check keeps size() - 1 from wrapping.
  std::u16string m(head.substr(0, head.empty() ? 0 : head.size() - 1));
  m += u',';
  AppendString(m, key);
  m += u':';
  AppendString(m, text);
  m += u'}';
  return m;
}

// The default for a backend with no separate way to hand over text: it is escaped into the object
// and sent as one message.
void HostPlatform::PostPageJsonWithText(std::u16string_view head, std::u16string_view key,
                                        std::u16string_view text) {
  PostPageJson(JsonWithText(head, key, text));
}

std::u16string FolderMappedMessage(std::u16string_view id, std::u16string_view host,
                                   std::u16string_view baseUrl) {
  std::u16string m = Head(u"result", id);
  m += u",\"ok\":true,\"host\":";
  AppendString(m, host);
  m += u",\"baseUrl\":";
  AppendString(m, baseUrl);
  m += u'}';
  return m;
}

std::u16string FolderNotMappedMessage(std::u16string_view id, std::u16string_view message) {
  std::u16string m = Head(u"result", id);
  m += u",\"ok\":false,\"message\":";
  AppendString(m, message);
  m += u'}';
  return m;
}

std::u16string PickMessage(std::u16string_view id, bool cancel,
                           const std::vector<std::u16string>& paths) {
  std::u16string m = Head(u"pick", id);
  m += u",\"cancel\":";
  AppendBool(m, cancel);
  m += u",\"path\":";
  // Repeats the first entry of "paths" for pages that want one path; it is an empty string when
  // nothing was picked, so the field is there either way.
  AppendString(m, paths.empty() ? std::u16string_view() : std::u16string_view(paths[0]));
  m += u",\"paths\":";
  AppendPaths(m, paths);
  m += u'}';
  return m;
}

std::u16string ClipboardMessage(std::u16string_view id, bool ok, std::u16string_view text) {
  std::u16string m = Head(u"clipboard", id);
  m += u",\"ok\":";
  AppendBool(m, ok);
  m += u",\"text\":";
  AppendString(m, text);
  m += u'}';
  return m;
}

std::u16string ActionMessage(std::u16string_view id, bool ok) {
  std::u16string m = Head(u"action", id);
  m += u",\"ok\":";
  AppendBool(m, ok);
  m += u'}';
  return m;
}

std::u16string WinPrefMessage(std::u16string_view id, bool saveSize, bool savePos) {
  std::u16string m = Head(u"action", id);
  m += u",\"ok\":true,\"saveSize\":";
  AppendBool(m, saveSize);
  m += u",\"savePos\":";
  AppendBool(m, savePos);
  m += u'}';
  return m;
}

std::u16string DropMessage(const std::vector<std::u16string>& paths) {
  // A dropped path is a name the page hands back to the tools: every character of it arrives,
  // control characters too, as JSON escapes rather than spaces.
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string m = u"{\"type\":\"drop\",\"paths\":[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) m += u',';
    m += u'"';
    for (char16_t c : paths[i]) {
      if (c == u'"' || c == u'\\') {
        m += u'\\';
        m += c;
      } else if (c < 0x20) {
        m += u"\\u00";
        m += kHex[c >> 4];
        m += kHex[c & 15];
      } else {
        m += c;
      }
    }
    m += u'"';
  }
  m += u"]}";
  return m;
}

std::u16string LaunchMessage(std::u16string_view args) {
  std::u16string m = u"{\"type\":\"launch\",\"args\":";
  AppendString(m, args);
  m += u'}';
  return m;
}

std::u16string LaunchArgsScript(std::u16string_view args) {
  return u"window.__toolLaunchArgs=" + JsQuoteAscii(args) + u";";
}

}  // namespace WebView2ToolHost
