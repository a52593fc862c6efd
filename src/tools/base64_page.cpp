// The b64, b64detect, b64open and b64save page sub-commands.
#include "frontend/page_text.h"
#include "tools/base64.h"

namespace tools {

namespace {

using frontend::AppendJsonQuoted;
using frontend::HasOption;
using frontend::OptionValue;
using frontend::ReplyError;
using frontend::ReplyOk;
using frontend::Tokens;

// The values are given by position, so the url-safe flag must stay before the no-padding flag.
Base64Options OptionsOf(const Tokens& tokens) {
  return Base64Options{HasOption(tokens, u"--urlsafe"), HasOption(tokens, u"--nopad")};
}

}  // namespace

// A missing or unknown --op encodes; only "decode", in any letter case, decodes. Empty text and
// codec failures both answer with code 1.
int32_t PageB64(const Tokens& tokens, char16_t* out, int32_t capacity) {
  bool decode = frontend::EqualsIgnoreCase(OptionValue(tokens, u"--op"), u"decode");
  std::u16string_view source = OptionValue(tokens, u"--text");
  int encoding = frontend::PageEncoding(tokens);
  text::ErrMessage message;
  // Collects bare JSON members without the outer braces and hands them to ReplyOk. Error replies
  // leave it unused.
  std::u16string members = u"\"result\":";
  if (!decode) {
    if (source.empty()) return ReplyError(out, capacity, 1, u"请输入要编码的文本");
    Base64Options options = OptionsOf(tokens);
    text::HeapBuf chars;
    if (!Base64EncodeText(source.data(), static_cast<int32_t>(source.size()), encoding, &options,
                          chars, message.Buf())) {
      return ReplyError(out, capacity, 1, message.View());
    }
    // The reply takes as many characters as ShownUnits grants for this capacity. Base64 text is
    // ASCII, so a cut cannot split a character.
    size_t shown = frontend::ShownUnits(static_cast<size_t>(chars.Length()), capacity);
    AppendJsonQuoted(members, frontend::WidenUtf8N(chars.Data(), static_cast<int64_t>(shown)));
    members += u",\"message\":\"编码完成\"";
    return ReplyOk(out, capacity, members);
  }
  if (source.empty()) return ReplyError(out, capacity, 1, u"请输入 Base64 文本");
  // The decoder works on bytes, so the page's UTF-16 text is narrowed first. Characters of the
  // Base64 alphabets stay one byte each.
  std::string bytes = frontend::NarrowUtf8(source);
  text::HeapBuf result;
  if (!Base64DecodeText(reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<int32_t>(bytes.size()), encoding, result, message.Buf())) {
    return ReplyError(out, capacity, 1, message.View());
  }
  // A view into result rather than a copy, so result has to live until the text has been appended.
  std::u16string_view text = result.AsWide();
  AppendJsonQuoted(members, text.substr(0, frontend::ShownUnits(text.size(), capacity)));
  members += u",\"message\":\"解码完成\"";
  return ReplyOk(out, capacity, members);
}

// Answers with success whatever the text is. Empty input counts as plain and skips the detector.
int32_t PageB64Detect(const Tokens& tokens, char16_t* out, int32_t capacity) {
  std::u16string_view source = OptionValue(tokens, u"--text");
  int kind = kBase64Plain;
  if (!source.empty()) {
    std::string bytes = frontend::NarrowUtf8(source);
    kind = Base64Detect(reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<int32_t>(bytes.size()));
  }
  std::u16string members = u"\"kind\":";
  members += frontend::FormatSigned(kind);
  members += u",\"hint\":";
  // The number and the hint come from the same kind, and a value other than the two Base64 kinds
  // gets the plain text hint.
  switch (kind) {
    case kBase64Standard: members += u"\"输入看起来是标准 Base64，将按解码处理\""; break;
    case kBase64UrlSafe: members += u"\"输入看起来是 URL-safe Base64，将按解码处理\""; break;
    default: members += u"\"输入看起来是原文，将按编码处理\""; break;
  }
  return ReplyOk(out, capacity, members);
}

// Code 2 means the path is missing and code 3 that encoding the file failed, with the reason in
// the message.
int32_t PageB64Open(const Tokens& tokens, char16_t* out, int32_t capacity) {
  std::u16string_view path = OptionValue(tokens, u"--path");
  if (path.empty()) return ReplyError(out, capacity, 2, u"缺少 --path");
  Base64Options options = OptionsOf(tokens);
  text::ErrMessage message;
  text::HeapBuf chars;
  if (!Base64EncodeFile(path, &options, chars, message.Buf())) {
    return ReplyError(out, capacity, 3, message.View());
  }
  std::u16string members = u"\"result\":";
  size_t shown = frontend::ShownUnits(static_cast<size_t>(chars.Length()), capacity);
  AppendJsonQuoted(members, frontend::WidenUtf8N(chars.Data(), static_cast<int64_t>(shown)));
  // The part to show has been copied into members, so the encoded text, which may be far longer,
  // is released before the reply is built. Nothing may read chars after this.
  chars.Reset();
  members += u",\"path\":";
  AppendJsonQuoted(members, path);
  members += u",\"message\":\"文件已编码，可复制结果或另存\"";
  return ReplyOk(out, capacity, members);
}

// Decodes completely in memory before touching the target, so bad Base64 answers with code 1 and
// no file is written. A failed write answers with code 3.
int32_t PageB64Save(const Tokens& tokens, char16_t* out, int32_t capacity) {
  std::u16string_view path = OptionValue(tokens, u"--path");
  if (path.empty()) return ReplyError(out, capacity, 2, u"缺少 --path");
  std::u16string_view source = OptionValue(tokens, u"--text");
  if (source.empty()) return ReplyError(out, capacity, 1, u"输入框为空，无法解码到文件");
  std::string bytes = frontend::NarrowUtf8(source);
  text::ErrMessage message;
  text::HeapBuf decoded;
  if (!Base64Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                    static_cast<int32_t>(bytes.size()), decoded, message.Buf())) {
    return ReplyError(out, capacity, 1, message.View());
  }
  if (!frontend::WriteBytesFile(path, decoded.Data(), static_cast<uint64_t>(decoded.Length()))) {
    return ReplyError(out, capacity, 3, u"写入文件失败");
  }
  std::u16string members = u"\"path\":";
  AppendJsonQuoted(members, path);
  members += u",\"bytes\":";
  // Reports the decoded size, not the length of the text: "TWFu" gives 3.
  members += frontend::FormatSigned(decoded.Length());
  return ReplyOk(out, capacity, members);
}

}  // namespace tools
