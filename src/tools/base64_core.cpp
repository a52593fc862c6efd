/*
 * Turns bytes into Base64 text and back over raw memory, with AVX2 loops for the bulk and scalar
 * loops for the rest. Encoding takes whole triples first, on several threads when the input is
 * large, and then the last one or two bytes. Decoding is a state machine, Feed for the bytes and
 * then End for the close, that passes clean runs to a block decoder and judges blanks, padding and
 * foreign bytes itself. DecodeInto guesses that large input is clean, decodes its parts in
 * parallel and falls back to the state machine where the guess fails.
 */
#include "tools/base64_core.h"

#include <cstring>
#include <vector>

#include "text/base64_text.h"
#include "text/convert.h"
#include "text/parallel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUENLAR_B64_X86 1
#endif

namespace tools::base64_core {

namespace {

constexpr const char* kStandard = text::kBase64Standard;
constexpr const char* kUrlSafe = text::kBase64UrlSafe;

// Decoder classes above the 64 values.
constexpr uint8_t kBlank = 0x40;
constexpr uint8_t kPad = 0x41;
constexpr uint8_t kIllegal = 0xFF;

// Maps a byte to its 6-bit value or to a class. Both alphabets share one table, so the decoder
// needs no option and accepts text that mixes them.
struct DecodeTable {
  uint8_t v[256];
  constexpr DecodeTable() : v() {
    // This fill has to come first, since the later loops overwrite the entries that are legal.
    for (int i = 0; i < 256; ++i) v[i] = kIllegal;
    for (int i = 0; i < 64; ++i) {
      v[static_cast<uint8_t>(kStandard[i])] = static_cast<uint8_t>(i);
      v[static_cast<uint8_t>(kUrlSafe[i])] = static_cast<uint8_t>(i);
    }
    for (uint8_t c : {' ', '\t', '\n', '\r'}) v[c] = kBlank;
    v[uint8_t{'='}] = kPad;
  }
};
constexpr DecodeTable kDecode;

struct DecodeState {
  Fault fault = Fault::None;
  size_t position = 0;  // 1-based, for the faults that name one
  size_t outLength = 0;
};

void Report(const DecodeState& s, text::ErrBuf err) {
  // Room for a sign and the 19 digits of the largest 64-bit number.
  char16_t number[32];
  text::FormatInt64(static_cast<int64_t>(s.position), number, 32);
  switch (s.fault) {
    case Fault::Illegal: err.Compose({u"Base64 非法：包含非法字符（位置 ", number, u"）"}); break;
    case Fault::PadPlace:
      err.Compose({u"Base64 非法：'=' 出现位置不合法（位置 ", number, u"）"});
      break;
    case Fault::AfterPad:
      err.Compose({u"Base64 非法：填充符 '=' 之后仍有多余字符（位置 ", number, u"）"});
      break;
    case Fault::RemainderOne: err.Set(u"Base64 非法：有效字符数除以 4 余 1"); break;
    case Fault::NotCanonical: err.Set(u"Base64 非法：结尾多余位不为 0（不是规范编码）"); break;
    case Fault::PadCount: err.Set(u"Base64 非法：填充符个数与有效字符数不匹配"); break;
    case Fault::None: break;
  }
}

bool HasAvx2() {
#ifdef QUENLAR_B64_X86
  // A local static is initialised once even when several worker threads arrive together, so the
  // CPU is asked a single time.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

using text::RunParts;

// Work is split only where a thread pays for itself.
constexpr size_t kParallelFrom = 4u << 20;

// An answer of 1 tells the callers to work in place without RunParts.
unsigned ThreadCount(size_t bytes) {
  if (bytes < kParallelFrom) return 1;
  return static_cast<unsigned>(text::WorkerCount(bytes, 2u << 20));
}

// ---- encoder ----

void EncodeTriplesScalar(const uint8_t* in, size_t count, const char* alphabet, uint8_t* out) {
  for (size_t i = 0; i + 3 <= count; i += 3) {
    // Three bytes become one 24-bit number, cut into four 6-bit indexes: 4D 61 6E gives 19, 22, 5,
    // 46, which is "TWFu". The top index needs no mask because v stays below 2^24.
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[0] = static_cast<uint8_t>(alphabet[v >> 18]);
    out[1] = static_cast<uint8_t>(alphabet[(v >> 12) & 63]);
    out[2] = static_cast<uint8_t>(alphabet[(v >> 6) & 63]);
    out[3] = static_cast<uint8_t>(alphabet[v & 63]);
    out += 4;
  }
}

#ifdef QUENLAR_B64_X86
// 24 input bytes to 32 characters per step, reading 28 bytes; answers the bytes consumed.
__attribute__((target("avx2"))) size_t EncodeAvx2(const uint8_t* in, size_t count, bool urlSafe,
                                                  uint8_t* out) {
  // Spreads each triple a, b, c as b, a, c, b over a 32-bit lane, so that every 6-bit field lies
  // whole inside one 16-bit word.
  const __m256i shuffle = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const int8_t c62 = static_cast<int8_t>((urlSafe ? '-' : '+') - 62);
  const int8_t c63 = static_cast<int8_t>((urlSafe ? '_' : '/') - 63);
  // Holds what to add to an index to reach its character, by class: 0 for 26 to 51, 1 to 10 for
  // the digits, 11 and 12 for the two characters that differ between alphabets, 13 for indexes
  // below 26.
  const __m256i shiftLut = _mm256_setr_epi8(
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, c62, c63, 'A', 0, 0,  //
      'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
      '0' - 52, '0' - 52, c62, c63, 'A', 0, 0);
  size_t i = 0;
  // The second load starts at i + 12 and reads 16 bytes, so 28 must remain although 24 are
  // consumed. With less left the scalar loop takes over.
  while (count - i >= 28) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    v = _mm256_shuffle_epi8(v, shuffle);
    // The multiplications act as a different shift for each 16-bit word: the high halves move
    // right by 10 and 6, the low halves left by 4 and 8. That leaves one index in every byte.
    __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00));
    __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0));
    __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    __m256i idx = _mm256_or_si256(t1, t3);
    // Saturating subtraction yields the class: 55 becomes 4, and '0' - 52 + 55 is '3'. Indexes up
    // to 51 all become 0, so those below 26 are then marked as 13 to tell them apart.
    __m256i reduced = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    __m256i less = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    reduced = _mm256_or_si256(reduced, _mm256_and_si256(less, _mm256_set1_epi8(13)));
    __m256i chars = _mm256_add_epi8(_mm256_shuffle_epi8(shiftLut, reduced), idx);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 3 * 4), chars);
    i += 24;
  }
  return i;
}
#endif

// Expects count to be a multiple of 3. The vector loop stops at a multiple of 24, so done / 3 * 4
// is exactly where the scalar loop must continue.
void EncodeTriples(const uint8_t* in, size_t count, const Base64Options& options, uint8_t* out) {
  size_t done = 0;
#ifdef QUENLAR_B64_X86
  if (HasAvx2()) done = EncodeAvx2(in, count, options.urlSafe, out);
#endif
  EncodeTriplesScalar(in + done, count - done, options.urlSafe ? kUrlSafe : kStandard,
                      out + done / 3 * 4);
}

// The last one or two bytes, padded unless noPad.
void EncodeTail(const uint8_t* in, size_t count, const Base64Options& options, uint8_t* out) {
  const char* alphabet = options.urlSafe ? kUrlSafe : kStandard;
  // Input that divides evenly by 3 gets no padding at all.
  if (count == 0) return;
  uint8_t b0 = in[0];
  // A missing second byte counts as zero, which leaves the unused low bits zero: "M" gives "TQ=="
  // and "Ma" gives "TWE=".
  uint8_t b1 = count > 1 ? in[1] : 0;
  *out++ = static_cast<uint8_t>(alphabet[b0 >> 2]);
  *out++ = static_cast<uint8_t>(alphabet[((b0 << 4) & 0x3F) | (b1 >> 4)]);
  if (count > 1) {
    *out++ = static_cast<uint8_t>(alphabet[(b1 << 2) & 0x3F]);
  } else if (!options.noPad) {
    *out++ = '=';
  }
  // The last "=" is common to both cases; a single byte has already received its first one above.
  if (!options.noPad) *out = '=';
}

// ---- decoder ----

#ifdef QUENLAR_B64_X86
// Lanes whose byte lies in [lo, hi], unsigned: the range is moved to the bottom of the signed
// byte range and compared once.
__attribute__((target("avx2"))) inline __m256i InRange(__m256i c, char lo, char hi) {
  // For 'A' to 'Z', 'A' lands on -128 and 'Z' on -103, and the limit is -102. '@' wraps round to
  // 127 and fails.
  __m256i x = _mm256_add_epi8(c, _mm256_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)), x);
}

// 32 characters to 24 bytes per step while every character is in either alphabet; answers the
// characters consumed. Writes exactly the bytes decoded, so neighbouring parts never overlap.
__attribute__((target("avx2"))) size_t DecodeCleanAvx2(const uint8_t* in, size_t count,
                                                       uint8_t* out) {
  // Each 32-bit lane holds 24 decoded bits in little-endian order. This reverses the three bytes
  // and drops the empty one; join then closes the gap between the two 128-bit halves.
  const __m256i lanePack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                            2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t i = 0;
  uint8_t* o = out;
  while (count - i >= 32) {
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i upper = InRange(c, 'A', 'Z');
    __m256i lower = InRange(c, 'a', 'z');
    __m256i digit = InRange(c, '0', '9');
    __m256i v62 = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('+')),
                                  _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')));
    __m256i v63 = _mm256_or_si256(_mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')),
                                  _mm256_cmpeq_epi8(c, _mm256_set1_epi8('_')));
    __m256i alnum = _mm256_or_si256(_mm256_or_si256(upper, lower), digit);
    __m256i valid = _mm256_or_si256(alnum, _mm256_or_si256(v62, v63));
    // The whole step is given up and i stays put, so the scalar loop in DecodeClean can still take
    // the good groups before the odd byte.
    if (_mm256_movemask_epi8(valid) != -1) break;
    // Distance from character to value: 'A' - 65 is 0, 'a' - 71 is 26, '0' + 4 is 52.
    __m256i offset = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(upper, _mm256_set1_epi8(-65)),
                        _mm256_and_si256(lower, _mm256_set1_epi8(-71))),
        _mm256_and_si256(digit, _mm256_set1_epi8(4)));
    __m256i values = _mm256_or_si256(
        _mm256_and_si256(alnum, _mm256_add_epi8(c, offset)),
        _mm256_or_si256(_mm256_and_si256(v62, _mm256_set1_epi8(62)),
                        _mm256_and_si256(v63, _mm256_set1_epi8(63))));
    // Joins pairs as a * 64 + b, then pairs of those as ab * 4096 + cd. The first sum is at most
    // 4095, so the signed 16-bit result cannot saturate.
    __m256i merged = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    merged = _mm256_madd_epi16(merged, _mm256_set1_epi32(0x00011000));
    merged = _mm256_shuffle_epi8(merged, lanePack);
    merged = _mm256_permutevar8x32_epi32(merged, join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(merged));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(merged, 1));
    o += 24;
    i += 32;
  }
  return i;
}
#endif

// Whole groups of four characters of either alphabet, decoded until the first group that holds
// anything else; answers the characters consumed (a multiple of 4).
size_t DecodeClean(const uint8_t* in, size_t count, uint8_t* out) {
  size_t i = 0;
#ifdef QUENLAR_B64_X86
  if (count >= 32 && HasAvx2()) i = DecodeCleanAvx2(in, count, out);
#endif
  uint8_t* o = out + i / 4 * 3;
  while (count - i >= 4) {
    uint32_t a = kDecode.v[in[i]], b = kDecode.v[in[i + 1]], c = kDecode.v[in[i + 2]],
             d = kDecode.v[in[i + 3]];
    // Values stay below 64, while the blank, pad and illegal classes all have bit 6 set, so one
    // test covers the four characters.
    if ((a | b | c | d) & 0xC0) break;
    uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    o += 3;
    i += 4;
  }
  return i;
}

// The decoder's state machine from in[start], where a group begins and no padding has been seen,
// to the end.
DecodeState DecodeFrom(const uint8_t* in, size_t count, size_t start, uint8_t* out, bool fast) {
  Decoder d;
  d.seen = start;
  d.outLength = start / 4 * 3;
  d.fast = fast;
  if (Feed(d, in + start, count - start, out)) End(d, out);
  DecodeState s;
  s.fault = d.fault;
  s.position = d.position;
  s.outLength = d.outLength;
  return s;
}

// Leaves outLength alone on failure, which is why the callers set it to 0 beforehand.
bool Finish(const DecodeState& s, size_t& outLength, text::ErrBuf err) {
  if (s.fault != Fault::None) {
    Report(s, err);
    return false;
  }
  outLength = s.outLength;
  return true;
}

}  // namespace

// An unfinished group stays in d between calls, so a piece may end anywhere. A fault is final:
// later calls return false at once.
bool Feed(Decoder& d, const uint8_t* in, size_t count, uint8_t* out) {
  if (d.fault != Fault::None) return false;
  size_t o = d.outLength;
  for (size_t i = 0; i < count; ++i) {
    if (d.fast && d.filled == 0 && d.pads == 0) {
      // Clean runs go through the block decoder whenever a group is complete; every blank, "="
      // and foreign byte is judged below, so messages and positions come from one place.
      size_t used = DecodeClean(in + i, count - i, out + o);
      i += used;
      o += used / 4 * 3;
      // The clean run may reach the end of the piece, and reading in[i] would then go past it.
      if (i >= count) break;
    }
    uint8_t v = kDecode.v[in[i]];
    // Blanks may stand anywhere, even within a group or after padding, yet they still count
    // towards positions.
    if (v == kBlank) continue;
    if (v == kPad) {
      // Padding needs at least two characters in the group, and a third "=" is a fault. Whether
      // the number of "=" fits the group is left to End, as more may come in the next piece.
      if (d.filled >= 2 && d.pads < 2) {
        ++d.pads;
        continue;
      }
      d.fault = Fault::PadPlace;
    } else if (d.pads > 0) {
      // Tested before the illegal class, so a foreign byte after "=" is reported as text after the
      // padding.
      d.fault = Fault::AfterPad;
    } else if (v == kIllegal) {
      d.fault = Fault::Illegal;
    } else {
      d.group[d.filled++] = v;
      if (d.filled == 4) {
        out[o] = static_cast<uint8_t>(d.group[0] << 2 | d.group[1] >> 4);
        out[o + 1] = static_cast<uint8_t>(d.group[1] << 4 | d.group[2] >> 2);
        out[o + 2] = static_cast<uint8_t>(d.group[2] << 6 | d.group[3]);
        o += 3;
        d.filled = 0;
      }
      continue;
    }
    // With 8 bytes fed earlier and the fault at i = 2, the position is 11.
    d.position = d.seen + i + 1;
    d.outLength = 0;
    return false;
  }
  d.seen += count;
  d.outLength = o;
  return true;
}

bool End(Decoder& d, uint8_t* out) {
  if (d.fault != Fault::None) return false;
  if (d.pads > 0) {
    // Two characters need two "=" and three need one, so "TQ=" fails here. Text without any
    // padding skips this check.
    if (d.pads != 4 - d.filled) d.fault = Fault::PadCount;
  } else if (d.filled == 1) {
    d.fault = Fault::RemainderOne;
  } else if (d.filled == 3 && (d.group[2] & 3) != 0) {
    d.fault = Fault::NotCanonical;
  }
  if (d.fault != Fault::None) {
    d.outLength = 0;
    return false;
  }
  size_t o = d.outLength;
  // Two characters left over carry one byte, three carry two. They go to out at outLength, so a
  // caller that has taken the earlier bytes and set it to 0 finds them at the start.
  if (d.filled >= 2) out[o++] = static_cast<uint8_t>(d.group[0] << 2 | d.group[1] >> 4);
  if (d.filled == 3) out[o++] = static_cast<uint8_t>(d.group[1] << 4 | d.group[2] >> 2);
  d.filled = 0;
  d.outLength = o;
  return true;
}

void ReportFault(const Decoder& d, text::ErrBuf err) {
  DecodeState s;
  s.fault = d.fault;
  s.position = d.position;
  Report(s, err);
}

int64_t EncodedLength(int64_t count, bool noPad) {
  // Rounds up to whole groups: 4 bytes give 8 characters, or 6 without padding, and 5 give 8 or 7.
  // Zero gives 0.
  int64_t length = (count + 2) / 3 * 4;
  if (noPad) {
    if (count % 3 == 1) length -= 2;
    if (count % 3 == 2) length -= 1;
  }
  return length;
}

void EncodeReference(const uint8_t* in, size_t count, const Base64Options& options, uint8_t* out) {
  text::Base64EncodePlain(in, count, options.urlSafe, options.noPad, out);
}

void EncodeInto(const uint8_t* in, size_t count, const Base64Options& options, uint8_t* out) {
  size_t whole = count / 3 * 3;
  unsigned parts = ThreadCount(whole);
  if (parts <= 1) {
    EncodeTriples(in, whole, options, out);
  } else {
    // A multiple of 24 starts every part on a triple and keeps the output ranges apart. With
    // 6,000,000 bytes in 3 parts the step is 1,999,992, and the last part takes the remaining
    // 2,000,016.
    size_t step = whole / parts / 24 * 24;
    RunParts(parts, [&](unsigned k) {
      size_t begin = step * k;
      size_t end = k + 1 == parts ? whole : begin + step;
      EncodeTriples(in + begin, end - begin, options, out + begin / 3 * 4);
    });
  }
  EncodeTail(in + whole, count - whole, options, out + whole / 3 * 4);
}

bool DecodeReference(const uint8_t* in, size_t count, uint8_t* out, size_t& outLength,
                     text::ErrBuf err) {
  // Passing false for fast below sends every byte through the state machine, past the block
  // decoder and the threads.
  outLength = 0;
  return Finish(DecodeFrom(in, count, 0, out, false), outLength, err);
}

bool DecodeInto(const uint8_t* in, size_t count, uint8_t* out, size_t& outLength,
                text::ErrBuf err) {
  outLength = 0;
  unsigned parts = ThreadCount(count);
  if (parts <= 1) return Finish(DecodeFrom(in, count, 0, out, true), outLength, err);
  // Every part but the last decodes only if it is clean throughout; the last one runs the full
  // state machine on the guess that all before it were clean. The first part that was not
  // clean restarts the state machine from its own beginning, where a group begins.
  size_t step = count / parts / 32 * 32;
  // Elements of char are separate memory locations, so threads can set them without a race; the
  // packed bits of vector<bool> could not be written this way.
  std::vector<char> clean(parts, 0);
  DecodeState last;
  RunParts(parts, [&](unsigned k) {
    size_t begin = step * k;
    if (k + 1 == parts) {
      last = DecodeFrom(in, count, begin, out, true);
    } else {
      clean[k] = DecodeClean(in + begin, step, out + begin / 4 * 3) == step;
    }
  });
  // The order matters: a blank in part 1 shifts the groups behind it, so later results, and any
  // fault in last, mean nothing. Part 0 keeps its bytes and the rerun overwrites the rest.
  for (unsigned k = 0; k + 1 < parts; ++k) {
    if (!clean[k]) return Finish(DecodeFrom(in, count, step * k, out, true), outLength, err);
  }
  return Finish(last, outLength, err);
}

}  // namespace tools::base64_core
