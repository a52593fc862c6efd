/*
 * Answers the page's UUID and random string requests from its option tokens. Each handler reads
 * its number, calls the generator and wraps the text as a JSON result member, or replies with the
 * generator's message and code 1.
 */
#include <algorithm>
#include <string>

#include "frontend/page_text.h"
#include "frontend/reply.h"
#include "tools/random.h"

namespace tools {

using frontend::Tokens;

namespace {
constexpr int32_t kPageUuidMax = 1000;
constexpr int32_t kPageRandDefaultLength = 16;
}  // namespace

int32_t PageUuid(const Tokens& tokens, char16_t* out, int32_t capacity) {
  frontend::PageNumber asked = frontend::ReadPageNumber(frontend::OptionValue(tokens, u"--count"));
  // Out-of-range counts are clamped, not refused: 0 gives 1 and 5000 gives 1000. Without digits
  // the count is 1.
  int32_t count = asked.hasDigits ? std::clamp(asked.value, 1, kPageUuidMax) : 1;
  std::u16string joined;
  joined.reserve(static_cast<size_t>(count) * (kUuidLength + 2));
  char uuid[kUuidBufferSize];
  text::ErrMessage message;
  for (int32_t i = 0; i < count; ++i) {
    if (!NewUuid(uuid, kUuidBufferSize, message.Buf())) {
      // UUIDs already joined are dropped; the page gets the whole list or an error.
      return frontend::ReplyError(out, capacity, 1, message.View());
    }
    if (i > 0) joined += u"\r\n";
    // Widens char by char, which is enough because a UUID is pure ASCII.
    joined.append(uuid, uuid + kUuidLength);
  }
  std::u16string members = u"\"result\":";
  frontend::AppendJsonQuoted(members, joined);
  members += u",\"count\":";
  members += frontend::FormatSigned(count);
  return frontend::ReplyOk(out, capacity, members);
}

int32_t PageRand(const Tokens& tokens, char16_t* out, int32_t capacity) {
  frontend::PageNumber asked = frontend::ReadPageNumber(frontend::OptionValue(tokens, u"--length"));
  // Passed on unchanged: the engine's range check answers out-of-range lengths.
  int32_t length = asked.hasDigits ? asked.value : kPageRandDefaultLength;
  // If no class option is present and --chars is empty, RandomString refuses the request and its
  // message becomes the reply.
  uint32_t classes = 0;
  if (frontend::HasOption(tokens, u"--digits")) classes |= kRandDigits;
  if (frontend::HasOption(tokens, u"--lower")) classes |= kRandLower;
  if (frontend::HasOption(tokens, u"--upper")) classes |= kRandUpper;
  if (frontend::HasOption(tokens, u"--symbol")) classes |= kRandSymbol;
  std::string extra = frontend::NarrowUtf8(frontend::OptionValue(tokens, u"--chars"));
  char result[kRandBufferSize];
  text::ErrMessage message;
  if (!RandomString(length, classes, extra.c_str(), result, kRandBufferSize, message.Buf())) {
    return frontend::ReplyError(out, capacity, 1, message.View());
  }
  std::u16string members = u"\"result\":";
  frontend::AppendJsonQuoted(members, frontend::WidenUtf8(result));
  return frontend::ReplyOk(out, capacity, members);
}

}  // namespace tools
