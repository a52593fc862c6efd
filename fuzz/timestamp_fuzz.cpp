// TsConvert on arbitrary text, pattern and unit. Properties that can fail:
// - a failure leaves a non-empty message and a cleared result;
// - a success lies in 1601..9999 for its unit, its texts fit in 63 units, and its ISO text read
//   back as a date text gives the same instant (it is the tool's own output, so it must be readable).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/err_buf.h"
#include "text/utf8.h"
#include "tools/timestamp.h"

namespace {

int64_t InstantMillis(const tools::TsResult& r) { return r.unit == 1 ? r.value : r.value * 1000; }

size_t Length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    setenv("TZ", "America/New_York", 1);
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  int unitMode = data[0] % 3 == 2 ? -1 : data[0] % 3;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Text and pattern are separated by the first byte 0x01.
  size_t cut = rest.find('\x01');
  std::u16string input = text::Utf8ToUtf16Lenient(rest.substr(0, cut));
  std::u16string pattern =
      cut == std::string_view::npos ? std::u16string() : text::Utf8ToUtf16Lenient(rest.substr(cut + 1));
  if (input.find_first_not_of(u" \t\r\n") == std::u16string::npos) return 0;  // "now" varies

  tools::TsResult r;
  text::ErrMessage m;
  if (!tools::TsConvert(input, pattern, r, m.Buf(), unitMode)) {
    if (m.View().empty() || r.value != 0 || r.utcText[0] != 0) abort();
    return 0;
  }
  if (!m.View().empty()) abort();
  int64_t millis = InstantMillis(r);
  if (millis < -11644473600000LL || millis > 253402300799999LL) abort();
  if (Length(r.utcText) > 63 || Length(r.localText) > 63 || Length(r.isoText) > 63) abort();
  if (r.utc.year < 1601 || r.utc.year > 9999 || r.utc.millisecond != r.local.millisecond) abort();

  tools::TsResult back;
  text::ErrMessage m2;
  if (!tools::TsConvert(r.isoText, u"", back, m2.Buf(), -1)) abort();
  if (InstantMillis(back) != millis || back.fromNumber) abort();
  return 0;
}
