/*
 * Turns bytes into Base64 three at a time through a pointer to a buffer the caller has sized; the
 * string form sizes its own for padded output.
 */
#include "text/base64_text.h"

namespace text {

void Base64EncodePlain(const uint8_t* in, size_t count, bool urlSafe, bool noPad, uint8_t* out) {
  const char* alphabet = urlSafe ? kBase64UrlSafe : kBase64Standard;
  for (size_t i = 0; i < count; i += 3) {
    uint8_t b0 = in[i];
    bool has1 = i + 1 < count, has2 = i + 2 < count;
    // Missing bytes count as zero, so the spare bits of the last group are clear: a lone 0x4D
    // gives indexes 19 and 16, then two pads.
    uint8_t b1 = has1 ? in[i + 1] : 0;
    uint8_t b2 = has2 ? in[i + 2] : 0;
    *out++ = static_cast<uint8_t>(alphabet[b0 >> 2]);
    *out++ = static_cast<uint8_t>(alphabet[((b0 << 4) & 0x3F) | (b1 >> 4)]);
    if (has1) *out++ = static_cast<uint8_t>(alphabet[((b1 << 2) & 0x3F) | (b2 >> 6)]);
    else if (!noPad) *out++ = '=';
    if (has2) *out++ = static_cast<uint8_t>(alphabet[b2 & 0x3F]);
    else if (!noPad) *out++ = '=';
  }
}

std::string Base64Text(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  Base64EncodePlain(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, false,
                    reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

}  // namespace text
